// Write-failure seam of the ini tests: the test binary is linked with
// --wrap=fwrite,fflush,ftruncate,posix_fallocate,tmpfile, so every write, flush,
// truncation and space allocation the library makes on a file (standard
// output and standard error aside) passes through here and can be made to
// fail with ENOSPC.
#pragma once

namespace iofault {

// Makes the n-th such call from now fail (n >= 1) and starts counting.
void FailNth(long n);
// Stops failing and counting; returns how many calls were counted.
long Disarm();
// Whether the armed failure has been consumed.
bool Triggered();
// While set, tmpfile() fails with EMFILE.
void FailTempFiles(bool fail);

}  // namespace iofault
