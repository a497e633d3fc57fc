// The folder and file operations of an update run: unpacking a patch into
// the update folder, copying the update folder over the program folder, and
// deleting folders. None of them follows a symbolic link: a link in the way
// is replaced or refused, never written through.
#pragma once

#include <QString>

// Unpacks the archive into folder (created when missing) with the zip core,
// stopping at the first item that is refused (an absolute name, a ".." part,
// a link), damaged or cannot be written. False when the archive cannot be
// opened or any item did not land; a diagnostic line names archive, folder
// and item.
bool UnzipToFolder(const QString& archive, const QString& folder);

// Copies every file of source over target, folder by folder: missing
// folders are made, a file replaces the target's file of the same name
// (which is first renamed aside in its folder, to "." + name +
// ".freshet-old-" + pid; the copy is written under a temporary name, then
// renamed into place, with the source's permission bits). A folder whose
// name is nothing but an extension (".svn") is skipped; a link or special
// file in source is skipped with a log line. False at the first failure at
// any depth (a full disk among them), also when a folder on the target's
// side is a link or not a folder: the copy is then undone, last step first,
// and target is as it was (undoing takes no free space). Once the copy is
// whole the files set aside are deleted, with the mark ".freshet-copied-" +
// pid in target while they go.
bool CopyFolderTree(const QString& source, const QString& target);

// After a copy that a kill cut short (its process is gone): the files it
// set aside in folder and below are put back, or deleted when the mark says
// that the copy had finished; its temporary files are deleted. What it had
// made new stays. The number of files handled.
int SweepInterruptedCopy(const QString& folder);

// A folder: removed with everything in it (links are removed, never
// followed). A file: only made writable again. Always true.
bool DeleteFolderTree(const QString& path);

// Copies the regular file source (not a link) to target: written whole
// under a temporary name in target's folder, then renamed over target (a
// file or link there is replaced, never written through). Keeps source's
// permission bits. False when the copy was not made.
bool CopyFileReplacing(const QString& source, const QString& target);

// A folder name that is nothing but an extension: one leading "." and no
// other (".svn"; not "." or "..").
bool IsExtensionOnlyName(const QString& name);
