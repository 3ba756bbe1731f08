// Importer of task lists of this version and of the two older ones.
#include "task/interface_Importer.h"

#include "model/CommaText.h"
#include "model/Conversions.h"
#include "model/FTPAddress.h"
#include "model/KesEncrypt.h"
#include "model/Task.h"
#include "model/TextFile.h"
#include "platform/FileSystem.h"
#include "ui/Clock.h"

#include <QDateTime>
#include <QSet>

#include <climits>

// A list's format is told by its first line alone, and each task stands between a start and an end
// line of that format. Lines are compared whole and exactly, so a marker with a trailing space is
// not one.
const QString TImporter::Marker6 = QString(37, u'*');
const QString TImporter::End6 = QString(37, u'#');
const QString TImporter::Marker7 = QStringLiteral("{");
const QString TImporter::End7 = QStringLiteral("}");
const QString TImporter::Marker8 = QStringLiteral("{8//");
const QString TImporter::End8 = QStringLiteral("//8}");

namespace {

// DecodeOldPasswordText returns these in place of the password when its caller asks for errors as
// text.
const QString ErrorIncorrectPassword = QStringLiteral("KesEncryptError*-*Incorrect password");
const QString ErrorStringCorrupted = QStringLiteral("KesCryptError*-*String corrupted");

// The value of the first "key=value" line of the block whose key matches without regard to case.
QString Value(const QStringList &block, QStringView key)
{
    for (const QString &line : block) {
        // Only the first "=" splits the line, so "Name=a=b" gives "a=b". The key is not trimmed:
        // "Name =x" does not match "Name".
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

bool Bool(const QStringList &block, QStringView key)
{
    return TextToBool(Value(block, key));
}

int Int(const QStringList &block, QStringView key, int def)
{
    return TextToIntDef(Value(block, key), def);
}

// A bit-string date, or the current time less one day.
double Date(const QStringList &block, QStringView key)
{
    double value = 0;
    if (BitsToDate(Value(block, key), value))
        return value;
    return DateTimeToDouble(vw::ui::Now().addDays(-1));
}

// The older lists had no schedule type 4: theirs from 4 on move up by one. A value that cannot
// move up (none that a list of theirs held) is kept as it is.
int NextAbove3(int type)
{
    // 3 stays 3 and 4 becomes 5. The test against INT_MAX avoids a signed overflow.
    return type > 3 && type < INT_MAX ? type + 1 : type;
}

QString Encrypted(const QString &plain)
{
    return EncryptPassword(plain);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Old passwords

TOldPasswordResult DecodeOldPassword(const QByteArray &encoded, const QByteArray &check, QByteArray &plain)
{
    // The text is one digit d, a pad of d plus n bytes (n is the length of check), then the body.
    // The last n pad bytes are the check bytes plus 10; the body is the plain text plus the pad,
    // repeated. With check "AB", "1!KLi" has the pad "!KL": K and L less 10 give A and B, and i
    // (105) less ! (33) gives 72, so the plain text is "H".
    plain.clear();
    // An empty text stands for an empty password and is no error, whatever the check is.
    if (encoded.isEmpty())
        return TOldPasswordResult::Ok;
    // An empty check would match every pad. With the digit 0 it would also leave the pad empty,
    // and the remainder by pad.size() below would divide by zero.
    if (check.isEmpty())
        return TOldPasswordResult::CheckMismatch;
    const char first = encoded.at(0);
    if (first < '0' || first > '9')
        return TOldPasswordResult::Corrupted;
    const qsizetype n = check.size();
    const qsizetype padLength = (first - '0') + n;
    const QByteArray pad = encoded.mid(1, padLength);
    const QByteArray body = encoded.mid(1 + padLength);
    // A text cut off inside the check bytes counts as a mismatch, not as corrupted. The test also
    // keeps the index in the loop below from going negative.
    if (pad.size() < n)
        return TOldPasswordResult::CheckMismatch;
    // Compared as bytes that wrap around: a pad byte of 5 stands for the check byte 251.
    for (qsizetype i = 0; i < n; ++i)
        if (char(quint8(pad.at(pad.size() - n + i)) - 10) != check.at(i))
            return TOldPasswordResult::CheckMismatch;
    // Filled only after every check has passed, so plain is empty on each failure.
    plain.resize(body.size());
    // The whole pad is used, including the d bytes before the check part, and it starts again when
    // the body is longer. The differences wrap within a byte.
    for (qsizetype i = 0; i < body.size(); ++i)
        plain[i] = char(quint8(body.at(i)) - quint8(pad.at(i % pad.size())));
    return TOldPasswordResult::Ok;
}

QString DecodeOldPasswordText(const QString &encoded, const QString &check, bool errorAsText, bool *failed)
{
    QByteArray plain;
    // The arithmetic works on bytes of the ANSI code page, so both texts are converted to it first
    // and the result is converted back.
    const TOldPasswordResult r = DecodeOldPassword(EncodeAnsi(encoded), EncodeAnsi(check), plain);
    // With errorAsText false, a failure and an empty password both give an empty text; only this
    // flag tells them apart.
    if (failed)
        *failed = r != TOldPasswordResult::Ok;
    switch (r) {
    case TOldPasswordResult::Ok: return DecodeAnsi(plain);
    case TOldPasswordResult::CheckMismatch: return errorAsText ? ErrorIncorrectPassword : QString();
    case TOldPasswordResult::Corrupted: return errorAsText ? ErrorStringCorrupted : QString();
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Version-7 FTP accounts

bool TFTPAccount7::Read(const QString &text)
{
    // Fields are known by position alone. With fewer than FieldCount the account is marked invalid
    // and the other members are left as they were; extra fields are ignored. The highest index
    // read below is 37, so FieldCount must not drop under 38.
    const QStringList f = FromCommaText(text);
    Valid = f.size() >= FieldCount;
    if (!Valid)
        return false;
    auto i = [&f](int n, int def) { return TextToIntDef(f.at(n), def); };
    auto b = [&f](int n) { return TextToBool(f.at(n)); };
    UserName = f.at(0);
    // Still in the old encoding, like ProxyPassword; ToAddress decodes both, since the check text
    // is known only there.
    Password = f.at(1);
    Host = f.at(2);
    Port = i(3, 21);
    Folder = f.at(4);
    // Makes the folder absolute: an empty one becomes "/", "pub" becomes "/pub", and "/pub" stays.
    if (Folder.isEmpty())
        Folder = QStringLiteral("/");
    else if (!Folder.startsWith(u'/'))
        Folder.prepend(u'/');
    TLSMode = i(5, 0);
    AuthenticationType = i(6, 4);
    DataProtection = i(7, 0);
    ProxyType = i(8, 2);
    ProxyHost = f.at(9);
    ProxyPort = i(10, 8080);
    ProxyUserName = f.at(11);
    ProxyPassword = f.at(12);
    DataPort = i(13, 0);
    MinPort = i(14, 0);
    MaxPort = i(15, 0);
    ExternalIP = f.at(16);
    Passive = b(17);
    TransferTimeout = i(18, 10000);
    ConnectionTimeout = i(19, 10000);
    UseMLIS = b(20);
    UseExtendedDataPort = b(21);
    UseCCC = b(22);
    NatFastTrack = b(23);
    CertificateFile = f.at(24);
    CipherList = f.at(25);
    KeyFile = f.at(26);
    RootCertificate = f.at(27);
    SSLMethod = i(28, 0);
    SSLMode = i(29, 3);
    VerifyFolders = f.at(30);
    VerifyDepth = i(31, 0);
    VerifyPeer = b(32);
    FailIfNoPeer = b(33);
    VerifyClientOnce = b(34);
    Nagle = b(35);
    Unused36 = i(36, 0);
    Unused37 = f.at(37);
    return true;
}

TFTPAddress TFTPAccount7::ToAddress(const QString &check) const
{
    TFTPAddress a;
    if (!Valid) {
        // Nothing of the account: zeros, false and empty texts, but a usable port and folder.
#define VW_ZERO(kind, name, initial) a.name = VW_FTP_TYPE_##kind{};
        // The field list applies the macro to every field, so a field added there is cleared here
        // too. The macro leaves out the list's own initial values; the assignments below must come
        // after it, or they would be wiped.
        VW_FTP_FIELDS(VW_ZERO)
#undef VW_ZERO
        a.Port = 21;
        a.WorkingDirectory = QStringLiteral("/");
        // Password fields hold encrypted text, so even an empty password is stored in its
        // encrypted form.
        a.Password = Encrypted(QString());
        a.ProxyPassword = Encrypted(QString());
        return a;
    }
    a.UserName = UserName;
    // The old encoding is undone and the password encrypted in the present one. If decoding fails,
    // the error text takes the password's place and the rest of the account is still imported.
    a.Password = Encrypted(DecodeOldPasswordText(Password, check, true));
    a.Host = Host;
    a.Port = Port;
    a.WorkingDirectory = Folder;
    a.TLSMode = TLSMode;
    a.AuthenticationType = AuthenticationType;
    a.DataProtection = DataProtection;
    a.ProxyType = ProxyType;
    a.ProxyHost = ProxyHost;
    a.ProxyPort = ProxyPort;
    a.ProxyUserName = ProxyUserName;
    a.ProxyPassword = Encrypted(DecodeOldPasswordText(ProxyPassword, check, true));
    a.DataPort = DataPort;
    a.MinPort = MinPort;
    a.MaxPort = MaxPort;
    a.ExternalIP = ExternalIP;
    a.Passive = Passive;
    a.TransferTimeout = TransferTimeout;
    a.ConnectionTimeout = ConnectionTimeout;
    a.UseMLIS = UseMLIS;
    a.UseExtendedDataPort = UseExtendedDataPort;
    a.UseCCC = UseCCC;
    a.NatFastTrack = NatFastTrack;
    a.CertificateFile = CertificateFile;
    a.CipherList = CipherList;
    a.KeyFile = KeyFile;
    a.RootCertificate = RootCertificate;
    a.SSLMethod = SSLMethod;
    a.SSLMode = SSLMode;
    a.VerifyFolders = VerifyFolders;
    a.VerifyDepth = VerifyDepth;
    a.VerifyPeer = VerifyPeer;
    a.FailIfNoPeer = FailIfNoPeer;
    a.VerifyClientOnce = VerifyClientOnce;
    a.Nagle = Nagle;
    // The last two fields of the old account, Unused36 and Unused37, are not carried over.
    a.Reserved.clear();
    return a;
}

// ---------------------------------------------------------------------------------------------
// The importer

TImporter::TImporter(const QString &check6, const QString &check7) : m_check6(check6), m_check7(check7)
{
}

TImporter::~TImporter() = default;

int TImporter::Read(const QString &path)
{
    // All results of an earlier run are cleared first, so a file that cannot be read leaves no old
    // tasks for Append.
    m_path = path;
    m_lines.clear();
    m_tasks.clear();
    m_format = 0;
    m_dropped = 0;
    m_nameless = 0;
    m_error.clear();
    // Only a regular file is read (a FIFO would hang the read, a device would be disturbed by it).
    QByteArray bytes;
    // The return value 0 means that nothing was read; m_error then holds the reason.
    if (!vw::platform::ReadRegularFile(path, MaxFileBytes, bytes, &m_error))
        return 0;
    const int format = Parse(bytes);
    if (m_emptyText) {
        // An empty file is an empty list: it is written back as one.
        if (!WriteTextFile(path, {}, &m_error))
            qWarning("%s", qPrintable(m_error));
        // A failed write is only logged. The import still counts as a success with format 8 and no
        // tasks.
        m_error.clear();
    }
    return format;
}

int TImporter::Parse(const QByteArray &bytes)
{
    // Returns 6, 7 or 8, or 0 with m_error set. A damaged block does not fail the whole list: it
    // is counted in m_dropped and reading goes on.
    m_tasks.clear();
    m_format = 0;
    m_dropped = 0;
    m_nameless = 0;
    m_error.clear();
    m_lines = DecodeTextLines(bytes);
    m_emptyText = m_lines.isEmpty();
    if (m_emptyText) {
        m_format = 8;
        return m_format;
    }

    // The marker must be the very first line; a blank line or a heading before it makes the list
    // unknown.
    const QString &first = m_lines.constFirst();
    QString start, end;
    if (first == Marker6) {
        m_format = 6;
        start = Marker6;
        end = End6;
    } else if (first == Marker7) {
        m_format = 7;
        start = Marker7;
        end = End7;
    } else if (first == Marker8) {
        m_format = 8;
        start = Marker8;
        end = End8;
    } else {
        m_error = QStringLiteral("The first line is no task-list marker");
        return 0;
    }

    // Older lists were 8-bit text: each line goes through the ANSI code page as they did.
    if (m_format != 8)
        for (QString &line : m_lines)
            line = DecodeAnsi(EncodeAnsi(line));

    QStringList block;
    bool inBlock = false;
    qsizetype seen = 0;
    for (const QString &line : std::as_const(m_lines)) {
        // The cancel flag is looked at on every 4096th line, so a shorter list is always read to
        // its end. On cancel the tasks found so far are thrown away.
        if ((++seen & 0xFFF) == 0 && m_cancel) {
            m_tasks.clear();
            m_error = QStringLiteral("Cancelled");
            m_format = 0;
            return 0;
        }
        // Tested before anything else, so a start line inside an open block drops that block and
        // begins a new one. The lines "{", "Name=A", "{", "Name=B", "}" give the task B and one
        // dropped block.
        if (line == start) {
            if (inBlock)
                ++m_dropped;
            block = {line};
            inBlock = true;
        } else if (!inBlock) {
            continue; // outside every block
        } else if (line == end) {
            // The block keeps both marker lines. The readers of the older formats look lines up by
            // key and pass over them, as they hold no "=".
            block << line;
            inBlock = false;
            std::unique_ptr<TTask> task;
            if (m_format == 6) {
                task = TaskFromBlock6(block);
            } else if (m_format == 7) {
                task = TaskFromBlock7(block);
            } else {
                task = std::make_unique<TTask>();
                // A refused block becomes a null task, so all three formats share the same
                // counting below.
                if (!task->Parse(block))
                    task.reset();
            }
            if (!task)
                ++m_dropped;
            else if (task->Name.trimmed().isEmpty())
                ++m_nameless;   // nothing the user could tell apart or would miss
            else
                m_tasks.push_back(std::move(task));
            block.clear();
        } else {
            block << line;
        }
    }
    // The text ended inside a block; that last task is incomplete and is not taken.
    if (inBlock)
        ++m_dropped;
    m_lines.clear();
    return m_format;
}

// Both kinds of slash become dashes, so the name holds no path separator: "a/b\c" gives "a-b-c".
QString TImporter::SafeTaskName(const QString &name)
{
    QString safe = name;
    safe.replace(u'/', u'-').replace(u'\\', u'-');
    return safe;
}

int TImporter::Append(TTaskList &list)
{
    const int total = int(m_tasks.size());
    // m_appended and m_toAppend show the progress; the first is raised after each task has gone
    // into the list.
    m_appended = 0;
    m_toAppend = total;
    // The names in the list, once: checking each new task against the whole list would take
    // quadratic time on a large file.
    QSet<QString> names;
    {
        // The lock covers only the collecting of names and is released before the first AddTask.
        // Names are kept in upper case, so "Docs" and "docs" count as the same.
        QMutexLocker lock(&list.ListLock());
        for (int i = 0, n = list.TaskCount(); i < n; ++i)
            names.insert(list.TaskAt(i)->Name.toUpper());
    }
    int added = 0;
    for (auto &task : m_tasks) {
        // Cancelling keeps the tasks already added. The rest are discarded after the loop, and the
        // return value counts only those added.
        if (m_cancel)
            break;
        // Each task gets a new ID, so importing the same file twice gives separate tasks.
        task->ID = NewID();
        // Must come before the comparison: "a/b" turns into "a-b" and may only then clash with a
        // name in the list.
        task->Name = SafeTaskName(task->Name);
        // A task whose name is taken is still imported, with a fresh ID as its name.
        if (names.contains(task->Name.toUpper()))
            task->Name = NewID();
        // Covers equal names within the file as well: the first task keeps the name and the second
        // gets an ID. It must stand before AddTask, as the task pointer is empty once moved.
        names.insert(task->Name.toUpper());
        list.AddTask(std::move(task));
        m_appended = ++added;
    }
    m_tasks.clear();
    return added;
}

int TImporter::Import(const QString &path, TTaskList &list)
{
    const int format = Read(path);
    if (format != 0)
        Append(list);
    // The format is returned even when no task was added, as for an empty list; 0 means that the
    // file could not be used.
    return format;
}

std::unique_ptr<TTask> TImporter::TaskFromBlock6(const QStringList &b) const
{
    // Format 6 has fewer settings, so those without a key get fixed values: no encryption, no
    // password, no protected archive, no forced full backup.
    auto t = std::make_unique<TTask>();
    t->Name = Value(b, u"Name");
    t->Disabled = Bool(b, u"Disabled");
    t->IncludeSubdirectories = Bool(b, u"SubDirs");
    // The old key has the opposite sense: overwriting means that no separate backups are kept.
    t->SeparatedBackups = !Bool(b, u"Overwrite");
    t->UseAttributes = true;
    t->ResetAttributes = true;
    // The kind of backup comes from the Incremental flag. The old key "BackupType" holds the
    // schedule instead and is read for ScheduleType below.
    t->BackupType = Bool(b, u"Incremental") ? 1 : 0;
    t->FullCopiesToKeep = Int(b, u"Keep", 0);
    t->Source = LocationList6(Value(b, u"Source"));
    t->Destination = LocationList6(Value(b, u"Destination"));
    t->ScheduleType = NextAbove3(Int(b, u"BackupType", 1));
    t->DateTime = Date(b, u"DateTime");
    t->DayOfTheWeek = Value(b, u"DayWeek");
    t->DayOfTheMonth = Value(b, u"DayMonth");
    t->Month = 0;
    t->Timer = Int(b, u"Timer", 180);
    t->MakeFullBackup = 0;
    t->Compress = Bool(b, u"Compress") ? 1 : 0;
    t->ProtectArchive = false;
    t->Password.clear();
    // The block setting counts only while the Split flag is on; a number left over from an earlier
    // choice is ignored.
    t->Split = Bool(b, u"Split") ? Int(b, u"SplitBlocks", 0) : 0;
    // The size is read as 64 bits; the fallback is the largest 32-bit signed number, one byte
    // under 2 GiB.
    t->SplitCustomSize = TextToInt64Def(Value(b, u"Chunk bytes"), 2147483647);
    t->ArchiveComment = Value(b, u"ZipComment");
    t->Encrypt = 0;
    t->IncludeMasks = Value(b, u"IncludeFiles");
    t->ExcludeMasks = Value(b, u"ExcludeFiles");
    return t;
}

std::unique_ptr<TTask> TImporter::TaskFromBlock7(const QStringList &b) const
{
    // Same steps as for format 6, but with longer key names, and with numbers where that format
    // had flags, as for compression and backup type.
    auto t = std::make_unique<TTask>();
    t->Name = Value(b, u"Name");
    t->Disabled = Bool(b, u"Disabled");
    t->IncludeSubdirectories = Bool(b, u"Include subdirectories");
    t->SeparatedBackups = !Bool(b, u"Overwrite");
    t->UseAttributes = true;
    // The old key says not to reset, so its value is turned round.
    t->ResetAttributes = !Bool(b, u"Do not reset archive attribute");
    t->BackupType = Int(b, u"Backup type", 0);
    t->FullCopiesToKeep = Int(b, u"Copies to keep", 0);
    t->Source = LocationList7(Value(b, u"Source"));
    t->Destination = LocationList7(Value(b, u"Destination"));
    t->ScheduleType = NextAbove3(Int(b, u"Schedule type", 1));
    t->DateTime = Date(b, u"Date-Time");
    t->DayOfTheWeek = Value(b, u"Day of the week");
    t->DayOfTheMonth = Value(b, u"Day of the month");
    t->Month = 0;
    t->Timer = Int(b, u"Timer", 180);
    t->MakeFullBackup = Int(b, u"Force full every X", 0);
    t->Compress = Int(b, u"Compression", 0);
    t->ProtectArchive = Bool(b, u"Protect archive");
    // A password that cannot be decoded becomes empty here, unlike an FTP password, which is
    // replaced by the error text. The passphrase below is treated the same way.
    t->Password = DecodeOldPasswordText(Value(b, u"Password"), m_check7, false);
    t->Split = Int(b, u"Split", 0);
    t->SplitCustomSize = TextToInt64Def(Value(b, u"Split custom size"), 2147483647);
    t->ArchiveComment = Value(b, u"Archive comment");
    // The older lists had no entry 1: their methods move up by one.
    const int encryption = Int(b, u"Encryption", 0);
    // 0 stays 0, 1 becomes 2 and 2 becomes 3. Negative values are kept, and INT_MAX is too, since
    // adding one would overflow.
    t->Encrypt = encryption > 0 && encryption < INT_MAX ? encryption + 1 : encryption;
    t->Passphrase = DecodeOldPasswordText(Value(b, u"Passphrase"), m_check7, false);
    t->IncludeMasks = Value(b, u"Include files");
    t->ExcludeMasks = Value(b, u"Exclude files");
    t->BeforeBackupEvents = Value(b, u"Before backup");
    t->AfterBackupEvents = Value(b, u"After backup");
    return t;
}

// Each element is a digit for the kind, one character that is skipped whatever it is, and then the
// text. The elements are rewritten in place, so their number and order stay the same.
QString TImporter::LocationList6(const QString &value) const
{
    QStringList elements = FromCommaText(value);
    for (QString &e : elements) {
        // Too short to hold a text after the two leading characters; such an element is kept
        // unchanged.
        if (e.size() <= 2)
            continue;
        const QChar k = e.at(0);
        // A first character that is no digit means kind 0, but the two leading characters are cut
        // off all the same.
        const int kind = (k >= u'0' && k <= u'9') ? k.unicode() - u'0' : 0;
        QString text = e.mid(2);
        if (kind == 2)
            text = FTPEntry6(text);
        e = m_tools.MakeLocationItem(kind, text);
    }
    return ToCommaText(elements);
}

QString TImporter::FTPEntry6(const QString &text) const
{
    TFTPAddress a;
    const QStringList f = FromCommaText(text);
    // The five fields are user, password, host, port and folder. With another count the address
    // keeps the values it was constructed with and is still encoded, so the location does not
    // vanish from the list.
    if (f.size() == 5) {
        a.UserName = f.at(0);
        a.Password = Encrypted(DecodeOldPasswordText(f.at(1), m_check6, true));
        a.Host = f.at(2);
        a.Port = TextToIntDef(f.at(3), 21);
        a.WorkingDirectory = f.at(4);
    }
    return a.EncodeAddress();
}

QString TImporter::LocationList7(const QString &value) const
{
    QStringList out;
    for (const QString &e : FromCommaText(value)) {
        // The value is nested: each element is itself a comma text of a kind and a text, and for
        // an FTP location that text is again the comma text of the account. An element without
        // exactly two parts is left out, whereas LocationList6 keeps what it cannot split.
        const QStringList pair = FromCommaText(e);
        if (pair.size() != 2)
            continue;
        // A kind that is no number becomes 3, so it is not mistaken for a file, a folder or an FTP
        // location.
        const int kind = TextToIntDef(pair.at(0), 3);
        QString text = pair.at(1);
        if (kind == 2) {
            TFTPAccount7 account;
            // The result needs no test: for an unreadable account ToAddress gives a blank address
            // with port 21 and the folder "/", and the location keeps its place.
            account.Read(text);
            text = account.ToAddress(m_check7).EncodeAddress();
        }
        out << m_tools.MakeLocationItem(kind, text);
    }
    return ToCommaText(out);
}
