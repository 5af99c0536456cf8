#pragma once

#include "base/textcodec.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class SettingsLock;

// An INI file read and written the way the classic profile-string functions do it: section and key
// names compare without regard to case, a value reads back up to 2047 characters, a missing file
// reads as empty. Writing touches only the lines of the keys written; every other byte of the file
// (other sections and keys, comments, blank lines, spacing, line breaks) stays as it was.
//
// A file is UTF-8 when it is valid UTF-8 (a new file is); any other was written in a code page, as
// profile-string functions write the system's, and is read in the one that [Text] CodePage names
// (932 without it). Lines written go in the encoding the file was read in.
//
// Writes are collected with setValue() and reach the disk in one save(), which re-reads the file,
// applies them and replaces the file atomically, all under the settings file's lock.
class IniFile
{
public:
    static constexpr qsizetype kMaxValueLength = 2047;

    // Reads the file; a file that is missing or cannot be read gives an empty one.
    explicit IniFile(const QString &path);
    // For a read-modify-write under a lock that the caller holds from before the read until after
    // the save: what the file held when read is what the changes were judged against.
    IniFile(const QString &path, const SettingsLock &lock);

    QString path() const { return m_path; }
    // Empty when the file was read or is missing; otherwise why it cannot be read. Such a file is never
    // written over: its contents are unknown, and writing the program's keys would replace them.
    QString readError() const { return m_readError; }
    // The encoding the file was read in and is written in.
    const TextCodec &textCodec() const { return m_document.codec; }

    // Leading and trailing blanks and one pair of enclosing quotes (" or ') are not part of a value.
    // Only the first section of a name counts, and within it the first key of a name.
    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // Section names as spelled in the file, in file order, each name once.
    QStringList sectionNames() const;
    bool hasSection(const QString &section) const;
    // The section's keys as spelled in the file with their values, in file order, each key once.
    QList<QPair<QString, QString>> sectionKeys(const QString &section) const;

    // Replaces the key's value or adds the key at the end of its section; a missing section is added
    // at the end of the file. A key that already reads as the value keeps its line as it stands, so
    // that bytes the encoding cannot tell apart and values longer than a read gives stay as they are.
    // Visible to the readers at once, written by save().
    void setValue(const QString &section, const QString &key, const QString &value);
    // Takes out the key's lines, or the section's header and key lines, wherever the name occurs, so
    // that no later one of the same name comes to light. Comments and blank lines after the last key of
    // a removed section stay: they usually belong to what follows. Written by save().
    void removeKey(const QString &section, const QString &key);
    void removeSection(const QString &section);
    // Throws Error "<path> に書き込めません", with the reason when there is one, when the file cannot be
    // replaced, and the lock's Error when another program holds it; the file is then unchanged. A file
    // without any write bit counts as read-only even for a user who could replace it.
    void save();

private:
    struct Line
    {
        enum class Kind : quint8
        {
            Other,
            Section,
            Key
        };

        QByteArray text; // without its line break
        QByteArray lineBreak;
        // What the line is, worked out once when the line is made: a file is searched once per key.
        Kind kind = Kind::Other;
        QString name;

        static Line make(const QByteArray &text, const QByteArray &lineBreak, const TextCodec &codec);
    };
    struct Document
    {
        QList<Line> lines;
        bool byteOrderMark = false;
        QByteArray lineBreak = "\n";
        TextCodec codec = TextCodec::utf8();

        static Document parse(const QByteArray &bytes);
        QByteArray toBytes() const;
        // The section last looked up, with the line of the first key of each name in it: the program
        // reads and writes many keys of one section in a row.
        struct SectionIndex
        {
            QString section;
            qsizetype first = -1; // [first, last): the section's lines, header excluded; -1 if missing
            qsizetype last = -1;
            qsizetype insertAt = -1;        // one past the last key line, else first
            QHash<QString, qsizetype> keys; // case-folded name -> line
        };
        mutable std::optional<SectionIndex> index;

        // [first, last) are the line indexes of the section's key lines, header excluded; -1 if missing.
        std::pair<qsizetype, qsizetype> sectionRange(const QString &section) const;
        const SectionIndex &sectionIndex(const QString &section) const;
        void assign(const QString &section, const QString &key, const QString &value);
        void removeKey(const QString &section, const QString &key);
        void removeSection(const QString &section);
    };
    // One change to replay on the file as it is when saved; a null key removes the whole section.
    struct Change
    {
        QString section;
        QString key;
        std::optional<QString> value; // none: remove
    };

    static void apply(Document &document, const Change &change);
    static TextCodec codePageOf(const QList<Line> &lines);

    QString m_path;
    const SettingsLock *m_lock = nullptr; // the caller's, held for this object's whole life
    QString m_readError;
    QByteArray m_read; // what m_document was read from, or last written as
    Document m_document;
    QList<Change> m_pending;
};
