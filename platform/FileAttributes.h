#pragma once
// What a new file takes over from the file it replaces: owner, group, mode (all of it, the
// set-user, set-group and sticky bits too) and extended attributes (access lists among them).
#include <QByteArray>
#include <QStringList>

#include <sys/stat.h>

// The file a new one is to replace, opened once and read through that one descriptor only, so that
// a name that changes hands meanwhile cannot lend the new file another file's attributes.
class FileAttributeSource {
public:
    // Opens `name` in the folder open as `dirFd`, never through a link: for reading without waiting
    // (a pipe, a lease), or, where this process may not read it (a file it may only write), as a
    // reference to the file alone.
    FileAttributeSource(int dirFd, const QByteArray& name);
    ~FileAttributeSource();
    FileAttributeSource(const FileAttributeSource&) = delete;
    FileAttributeSource& operator=(const FileAttributeSource&) = delete;

    // 0 when the file is open; ENOENT when nothing has the name, ELOOP when a link has it, else why
    // it could not be opened.
    int error() const { return m_error; }
    // Its status, read from the open file.
    const struct stat& status() const { return m_status; }
    // 0 when this process may write the file (its real user and groups, as access() asks), else
    // why not.
    int writeAccess() const;
    // Gives the new file open as `fd` (open for writing) this file's owner, group, extended
    // attributes and mode, as far as the system lets this process, and takes from it the extended
    // attributes this file lacks (an access list handed down by its folder); returns what could
    // not be kept, each with why ("its mode 2660 (Operation not permitted)"). The mode comes last:
    // a change of owner clears the set-user and set-group bits, and so can an access list.
    QStringList keepOn(int fd) const;

private:
    // The names of the extended attributes; an error number when they cannot be listed (0 with
    // none where the file system has none).
    int attributeNames(QList<QByteArray>& names) const;
    int attributeValue(const QByteArray& name, QByteArray& value) const;
    // The open file as a path that leads to it alone (for calls that take no reference-only
    // descriptor).
    QByteArray procPath() const;

    int m_dirFd = -1;
    QByteArray m_name;
    int m_fd = -1;
    bool m_referenceOnly = false;
    int m_error = 0;
    struct stat m_status {};
};
