// SPDX-License-Identifier: MIT
// The wait of the ini locks, shortened by the library's own tests so that
// a lock held elsewhere fails fast, and the moment it runs out; and what a
// filesystem tells of a file's age, hidden by them to show what holds
// without it.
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

// Makes the library act as on a filesystem that keeps no birth times
// (`birth`) or no inode generations (`generation`): what identifies a file
// beside its device and inode number. Both false: as the filesystem says.
void HideFileAge(bool birth, bool generation);

}  // namespace hc::ini

#endif
