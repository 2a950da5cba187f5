// I/O seam of the ini tests: the test binary is linked with --wrap for the
// calls through which the library changes a file (open with O_CREAT, write,
// pwrite, ftruncate, fallocate, fdatasync, fsync, unlink), so that each can
// be made to fail, the process can be killed right before it, and their
// order can be recorded.
#pragma once

#include <string>
#include <vector>

namespace iofault {

// Makes the n-th changing call from now fail (n >= 1) and starts counting.
// The journal's creation is not counted here: FailTempFiles covers it.
void FailNth(long n);
// Makes the n-th changing call and every one after it fail until Disarm:
// a lasting I/O error.
void FailFrom(long n);
// Stops failing and counting; returns how many calls were counted.
long Disarm();
// Whether the armed failure has been consumed.
bool Triggered();
// The errno the failing calls set.
int FailErrno();
// While set, creating a file (the journal) fails with EMFILE.
void FailTempFiles(bool fail);
// Kills the process with SIGKILL right before its n-th changing call,
// creations counted. For a child process that makes one change.
void KillAt(long n);
// Stops the process with SIGSTOP right before its n-th changing call (it
// then holds whatever it holds until SIGCONT). For a child process.
void StopAt(long n);
// Records every changing call from now as "call name" (the last part of the
// name of the file the descriptor stands for), with " <bytes>" after the
// writes, until Disarm.
void Record();
std::vector<std::string> Recorded();

}  // namespace iofault
