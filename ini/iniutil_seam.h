// SPDX-License-Identifier: MIT
// The wait of the ini locks, shortened by the library's own tests so that
// a lock held elsewhere fails fast, and the moment it runs out.
#ifndef INI_INIUTIL_SEAM_H
#define INI_INIUTIL_SEAM_H

namespace hc::ini {

// The wait for a lock in milliseconds: INI_LOCK_WAIT_MS, unless a test
// set a shorter one.
int LockWaitMs();
void SetLockWaitMs(int ms);

// Called once a lock's wait has run out, right before the wait is given up
// (NULL: nothing): a test lets the lock go there, so that it is granted
// just as the wait ends.
void SetLockRanOutHook(void (*hook)());

}  // namespace hc::ini

#endif
