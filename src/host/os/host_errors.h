#pragma once

// Kinds of host errors that more than one part of the program tells apart.
namespace host {

// The error says that the directory named (or one on its way) is not there:
// missing, not a directory, a loop of links, or a name too long to reach it.
bool IsNoSuchDirectory(int error);
// The error says that permission was refused (EACCES, EPERM).
bool IsAccessDenied(int error);
// The error of a kernel copy between two files only says that it cannot be
// used here (another file system, a file system that has none): the bytes go
// by hand instead.
bool IsKernelCopyRefused(int error);

}  // namespace host
