#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// An INI file read and written the way the classic profile-string functions do it: section and key
// names compare without regard to case, a value reads back up to 2047 characters, a missing file
// reads as empty. Writing touches only the lines of the keys written; every other byte of the file
// (other sections and keys, comments, blank lines, spacing, line breaks) stays as it was.
//
// Writes are collected with setValue() and reach the disk in one save(), which re-reads the file,
// applies them and replaces the file atomically.
class IniFile
{
public:
    static constexpr qsizetype kMaxValueLength = 2047;

    // Reads the file; a file that is missing or cannot be read gives an empty one.
    explicit IniFile(const QString &path);

    QString path() const { return m_path; }

    // Leading and trailing blanks and one pair of enclosing quotes (" or ') are not part of a value.
    // Only the first section of a name counts, and within it the first key of a name.
    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // Section names as spelled in the file, in file order, each name once.
    QStringList sectionNames() const;
    // The section's keys as spelled in the file with their values, in file order, each key once.
    QList<QPair<QString, QString>> sectionKeys(const QString &section) const;

    // Replaces the key's value or adds the key at the end of its section; a missing section is added
    // at the end of the file. Visible to the readers at once, written by save().
    void setValue(const QString &section, const QString &key, const QString &value);
    // Takes out the key's lines, or the section's header and key lines, wherever the name occurs, so
    // that no later one of the same name comes to light. Comments and blank lines after the last key of
    // a removed section stay: they usually belong to what follows. Written by save().
    void removeKey(const QString &section, const QString &key);
    void removeSection(const QString &section);
    // Throws Error "<path> に書き込めません" when the file cannot be replaced; the file is then unchanged.
    // A file without any write bit counts as read-only even for a user who could replace it.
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

        static Line make(const QByteArray &text, const QByteArray &lineBreak);
    };
    struct Document
    {
        QList<Line> lines;
        bool byteOrderMark = false;
        QByteArray lineBreak = "\n";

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

    QString m_path;
    QByteArray m_read; // what m_document was read from, or last written as
    Document m_document;
    QList<Change> m_pending;
};
