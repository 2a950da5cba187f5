// The wait of the ini locks, shortened by the library's own tests so that
// a lock held elsewhere fails fast.
#ifndef INI_INIUTIL_SEAM_H
#define INI_INIUTIL_SEAM_H

namespace hc::ini {

// The wait for a lock in milliseconds: INI_LOCK_WAIT_MS, unless a test
// set a shorter one.
int LockWaitMs();
void SetLockWaitMs(int ms);

}  // namespace hc::ini

#endif
