// Names of hitscan's own descriptors and the paths its outputs are written at.
//
// A name that leads into the process's descriptor folder (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// a link to one) stands for the open descriptor itself; fdNameOf tells which. The path helpers say
// where a named file is written (links followed), the folder it is in, one spelling of a file not
// created yet, and the stem of the results' temporary file beside it.
#pragma once

#include <filesystem>
#include <string>

namespace hsout {

// What a name leads to in this process's descriptor folder.
struct FdName {
  bool inFolder = false;  // the name is an entry of the folder (whatever the entry)
  int fd = -1;            // the descriptor it names; -1 where no descriptor has that name
};

// The path is walked as the kernel walks it, a component and a link at a time, and the walk stops
// where it enters this process's descriptor folder (/proc/self/fd/<n>, also the folders of its
// threads, /proc/thread-self/fd/<n> and /proc/self/task/<tid>/fd/<n>): such an entry stands for
// the open descriptor itself, whatever file, pipe or terminal is behind it. So /dev/stdout,
// /dev/fd/1, /proc/self/fd/1 and a link to any of them all name 1. The folder is known by its
// device and inode, not by its spelling: /proc bound elsewhere too (<bind>/self/fd/1) leads to it,
// and the pid that spells it may be another pid namespace's. On a proc file system mounted afresh
// (its own device), it is the folder "fd" of the process that file system's "self" names, or of a
// thread of it (<proc>/self/fd/1, <proc>/<pid>/fd/1, <proc>/thread-self/fd/1). The folder spells
// its entries as plain decimal numbers: "01", "x" or a number too large for a descriptor name
// none; nor does an entry taken as a folder ("1/").
FdName fdNameOf(const std::string& path);

// Where a file named by path is written: path itself unless it is a link; the file an existing
// link resolves to (kept as it is where that is no path, as /dev/stdout on a pipe); the file a
// dangling link points to, followed link by link (a relative target from the link's folder).
std::filesystem::path writtenPath(const std::filesystem::path& path);

// The folder a file is in ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& written);

// Where a file not written yet will be created: its folder resolved (links, "." and "..", the
// working folder) and its name, so that every spelling of it gives one path. A folder that does
// not resolve (a part of it missing) is resolved as far as it exists and the rest normalised.
// Empty when even that fails.
std::filesystem::path createdPath(const std::filesystem::path& written);

// The temporary file of results that replace target is named "<stem>.tmp" (or "<stem>.<k>.tmp"
// where that is taken), the stem being "<folder>/.<name>.<pid>".
std::string tempStem(const std::filesystem::path& target);

}  // namespace hsout
