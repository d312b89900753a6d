#pragma once

namespace chartfile {

// Takes an advisory lock (LOCK_SH or LOCK_EX) on an open file, waiting a few
// seconds at most for another program to let go, so that the window never
// freezes on a lock held for good. Returns 0, or the errno of the failure
// (EWOULDBLOCK when the wait ran out). A file system without locks counts as
// locked: there is nothing to wait for.
int lockFile(int fd, int operation);

}  // namespace chartfile
