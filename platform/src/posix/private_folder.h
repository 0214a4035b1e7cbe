// Whether a folder is this user's own private one, as XDG_RUNTIME_DIR must
// be (owned by the effective user, no access for anyone else, not a
// symbolic link): the only kind of folder where the program keeps a socket
// or a lock, or looks for the user's sound server.
//
// Header only: the display backends' library and the rest of the platform
// share it (and its one message).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "posix/output.h"

enum class FolderCheck { Private, Missing, Unreadable, Symlink, NotAFolder, OtherOwner, OpenToOthers };

inline FolderCheck checkPrivateFolder(const char* path) {
  struct stat info {};
  if (!path || path[0] != '/') return FolderCheck::Missing;
  if (lstat(path, &info) != 0) return errno == ENOENT ? FolderCheck::Missing : FolderCheck::Unreadable;
  if (S_ISLNK(info.st_mode)) return FolderCheck::Symlink;
  if (!S_ISDIR(info.st_mode)) return FolderCheck::NotAFolder;
  if (info.st_uid != geteuid()) return FolderCheck::OtherOwner;
  if ((info.st_mode & 077) != 0) return FolderCheck::OpenToOthers;
  return FolderCheck::Private;
}

inline const char* describeFolderCheck(FolderCheck check) {
  switch (check) {
    case FolderCheck::Private:
      return "is private";
    case FolderCheck::Missing:
      return "does not exist";
    case FolderCheck::Unreadable:
      return "cannot be looked at";
    case FolderCheck::Symlink:
      return "is a symbolic link";
    case FolderCheck::NotAFolder:
      return "is not a folder";
    case FolderCheck::OtherOwner:
      return "belongs to another user";
    case FolderCheck::OpenToOthers:
      return "is open to other users";
  }
  return "?";
}

// True when XDG_RUNTIME_DIR names this user's private folder. Checked once;
// one that is set and fails the check is said once on standard error.
inline bool runtimeFolderIsPrivate() {
  static const bool isPrivate = [] {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    const FolderCheck check = checkPrivateFolder(runtime);
    if (check == FolderCheck::Private) return true;
    tellError("XDG_RUNTIME_DIR \"" + std::string(runtime) + "\" " + describeFolderCheck(check) +
              ", so it is not this user's private folder: the sound server is not looked for there, and the lock "
              "that keeps to one copy of the program goes elsewhere");
    return false;
  }();
  return isPrivate;
}
