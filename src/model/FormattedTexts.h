#pragma once

// Every translated text that the program fills with arguments, and the kinds of those
// arguments in the order in which the caller passes them:
//   s  text             ("%s")
//   d  whole number     ("%d"; 64-bit values too)
//   u  unsigned number  ("%u")
//   f  decimal number   ("%f", "%.2f", "%n")
// A text not listed here is shown as it stands and holds no placeholder at all.
// The language files must follow this table; tests/lang checks both the English files and
// the calls of FormatMessage/FormatInterfaceText against it.

enum class TextSet { Interface, Message };

struct FormattedTextEntry
{
    TextSet set;
    int id;
    const char *kinds;
};

inline constexpr FormattedTextEntry FormattedTexts[] = {
    // Interface texts
    {TextSet::Interface, 75, "s"},   // About menu entry: product title
    {TextSet::Interface, 515, "d"},  // Zip compression level label: level
    {TextSet::Interface, 540, "d"},  // recovery data label: percentage
    {TextSet::Interface, 624, "s"},  // About button hint: product title

    // Start-up, exit and about box
    {TextSet::Message, 11, "s"},     // welcome notice: product title
    {TextSet::Message, 19, "s"},     // "based on": product title
    {TextSet::Message, 20, "s"},     // language name
    {TextSet::Message, 21, "s"},     // translator's name
    {TextSet::Message, 22, "s"},     // translator's mail address
    {TextSet::Message, 23, "s"},     // about box caption: product title
    {TextSet::Message, 488, "s"},    // unhandled error: error text
    {TextSet::Message, 633, "s"},    // temporary folder now in force

    // Task editor
    {TextSet::Message, 800, "s"},    // choices the engine cannot carry out: task name

    // Decompressor, decryptor and translator
    {TextSet::Message, 734, "ds"},   // entries of a backup: count, total size
    {TextSet::Message, 737, "ss"},   // backup that cannot be opened: path, reason
    {TextSet::Message, 738, "ds"},   // extracted: count, folder
    {TextSet::Message, 740, "s"},    // refused entry: name
    {TextSet::Message, 741, "s"},    // error: text
    {TextSet::Message, 743, "s"},    // decrypted: file
    {TextSet::Message, 744, "s"},    // wrong passphrase: file
    {TextSet::Message, 745, "s"},    // changed or damaged: file
    {TextSet::Message, 746, "s"},    // not encrypted: file
    {TextSet::Message, 747, "dd"},   // decrypted: done, all
    {TextSet::Message, 748, "ss"},   // saved: two files
    {TextSet::Message, 749, "ddd"},  // translation check: missing, changed, placeholders
    {TextSet::Message, 780, "s"},    // passphrase prompt: backup file
    {TextSet::Message, 781, "s"},    // wrong passphrase: backup file
    {TextSet::Message, 782, "s"},    // changed or damaged backup: file
    {TextSet::Message, 783, "s"},    // decrypting: backup file
    {TextSet::Message, 865, "s"},    // restore: reading the backup: ID
    {TextSet::Message, 866, "ddss"}, // restore progress: files done, all, bytes done, all
    {TextSet::Message, 867, "dddd"}, // restore summary: restored, already there, skipped, failed
    {TextSet::Message, 868, "s"},    // restore failure: name and reason
    {TextSet::Message, 869, "s"},    // restore skipped: path
    {TextSet::Message, 870, "s"},    // existing file question: path
    {TextSet::Message, 871, "s"},    // restore passphrase prompt: task
    {TextSet::Message, 873, "s"},    // backup cannot be restored: reason
    {TextSet::Message, 877, "s"},    // part of the backup missing: what

    // Task editor
    {TextSet::Message, 24, "s"},     // window caption: task name
    {TextSet::Message, 25, "d"},     // default name of a new task: counter
    {TextSet::Message, 629, "s"},    // default archive comment: product title

    // Task list
    {TextSet::Message, 82, "s"},     // task saved: name
    {TextSet::Message, 810, "ss"},   // task saved, last-used values not: name, error
    {TextSet::Message, 811, "s"},    // edited task no longer in the list: name
    {TextSet::Message, 812, "ss"},   // task list not written: name, error
    {TextSet::Message, 132, "s"},    // task deleted: name
    {TextSet::Message, 137, "sds"},  // status: list file name, file count, total size
    {TextSet::Message, 138, "s"},    // path of the task list in use
    {TextSet::Message, 441, "s"},    // new list not created: path
    {TextSet::Message, 442, "s"},    // new list created: path
    {TextSet::Message, 444, "s"},    // list opened: path
    {TextSet::Message, 445, "s"},    // list saved as: path
    {TextSet::Message, 447, "s"},    // importing: path
    {TextSet::Message, 448, "s"},    // import failed: path
    {TextSet::Message, 449, "sd"},   // imported: path, format number
    {TextSet::Message, 700, "ds"},   // import left blocks out: count, path
    {TextSet::Message, 701, "ds"},   // tasks imported: count, path
    {TextSet::Message, 660, "ss"},   // list not opened: path, reason
    {TextSet::Message, 661, "ss"},   // list not saved as: path, reason
    {TextSet::Message, 663, "s"},    // task kept with its backups: name
    {TextSet::Message, 692, "ss"},   // outside the engine's group: group, folder
    {TextSet::Message, 760, "s"},    // sounds cannot play: reason
    {TextSet::Message, 770, "d"},    // error lines of the engine during a backup: count
    {TextSet::Message, 456, "s"},    // name of a cloned task: old name
    {TextSet::Message, 458, "s"},    // marking for the next backup: path

    // Running and the engine's requests
    {TextSet::Message, 157, "s"},    // backup started notice: product title
    {TextSet::Message, 158, "s"},    // backup finished notice: product title
    {TextSet::Message, 180, "s"},    // opened: program or document
    {TextSet::Message, 181, "ss"},   // not opened: program or document, reason
    {TextSet::Message, 183, "s"},    // program ended: program
    {TextSet::Message, 184, "ss"},   // program not started: program, system error text
    {TextSet::Message, 200, "s"},    // window closed: window
    {TextSet::Message, 201, "ss"},   // window not closed: window, reason (message 202 or 203)
    {TextSet::Message, 499, "s"},    // shutdown failed: system error text

    // History and log
    {TextSet::Message, 271, "s"},    // file deleted: path
    {TextSet::Message, 428, "s"},    // file not deleted: path
    {TextSet::Message, 461, "s"},    // printed log title: product title
    {TextSet::Message, 462, "s"},    // log file not opened: reason
    {TextSet::Message, 468, "s"},    // park state changed: backup ID
    {TextSet::Message, 470, "s"},    // deleting backup: backup ID
    {TextSet::Message, 471, "s"},    // parked backup kept: backup ID

    // Update check, tools and links
    {TextSet::Message, 504, "s"},    // update check failed: error text
    {TextSet::Message, 289, "s"},    // decryptor not found: path
    {TextSet::Message, 290, "s"},    // decryptor not loaded: path
    {TextSet::Message, 466, "ss"},   // address not opened: address, reason

    // Canceler window and the FTP client
    {TextSet::Message, 401, "s"},    // disconnect failed: error text
    {TextSet::Message, 402, "sd"},   // connecting: host, port
    {TextSet::Message, 403, "sd"},   // connected: host, port
    {TextSet::Message, 404, "sds"},  // not connected: host, port, error text
    {TextSet::Message, 405, "s"},    // disconnected: host
    {TextSet::Message, 408, "s"},    // changed folder: path
    {TextSet::Message, 409, "ss"},   // folder not changed: path, error text
    {TextSet::Message, 413, "s"},    // logged on: host
    {TextSet::Message, 414, "s"},    // no TLS offered: host
    {TextSet::Message, 422, "s"},    // folder created: name
    {TextSet::Message, 423, "ss"},   // folder not created: name, error text
    {TextSet::Message, 429, "s"},    // local folder deleted: path
    {TextSet::Message, 430, "s"},    // local folder not deleted: path
    {TextSet::Message, 431, "s"},    // not an FTP location: destination
    {TextSet::Message, 432, "s"},    // deleting remote file: name
    {TextSet::Message, 433, "ss"},   // remote file not deleted: name, error text
    {TextSet::Message, 434, "s"},    // remote file deleted: name
    {TextSet::Message, 435, "s"},    // deleting remote folder: path
    {TextSet::Message, 436, "ss"},   // remote folder not deleted: path, error text
    {TextSet::Message, 437, "d"},    // number of files deleted
    {TextSet::Message, 438, "s"},    // remote folder deleted: path
    {TextSet::Message, 820, "ss"},   // listed entry skipped, no plain name: name, folder
    {TextSet::Message, 821, "s"},    // link deleted as a file: path
    {TextSet::Message, 822, "sd"},   // folder too deep to enter: path, depth limit
    {TextSet::Message, 473, "s"},    // deleting: file name
    {TextSet::Message, 474, "s"},    // marking for the next backup: file name

    // Connection tester
    {TextSet::Message, 477, "s"},    // tester caption: host
    {TextSet::Message, 478, "sd"},   // testing: host, port
    {TextSet::Message, 479, "s"},    // test error: error text
    {TextSet::Message, 481, "s"},    // server banner
    {TextSet::Message, 483, "s"},    // creating test folder: name
    {TextSet::Message, 484, "ss"},   // test folder name: product title, date and time
    {TextSet::Message, 487, "ss"},   // test file line: product title, date and time
    {TextSet::Message, 489, "s"},    // mail test error: error text
    {TextSet::Message, 490, "s"},    // test mail subject: product title
    {TextSet::Message, 491, "s"},    // test mail body: product title
    {TextSet::Message, 664, "s"},    // mail password withheld, no verified encryption: host
    {TextSet::Message, 835, "ss"},   // mail server not verified, no password: host, reasons
    {TextSet::Message, 836, "s"},    // mail server without encryption, no password: host
    {TextSet::Message, 837, "s"},    // mail connection encrypted and verified: host
    {TextSet::Message, 838, "d"},    // import: blocks skipped for want of a name: count
    {TextSet::Message, 839, "dd"},   // import progress: tasks appended, tasks to append

    // Options dialog and the engine service
    {TextSet::Message, 151, "s"},    // folder not created: folder
    {TextSet::Message, 512, "s"},    // service not started: system error text
    {TextSet::Message, 513, "s"},    // service not stopped or removed: system error text
    {TextSet::Message, 515, "s"},    // service display name: product title
    {TextSet::Message, 516, "s"},    // service not installed: system error text
    {TextSet::Message, 520, "ss"},   // logon right not granted: account, system error text
    {TextSet::Message, 880, "s"},    // all users' autostart not changed: system error text
};

// The entry of a formatted text, or nullptr when the text takes no arguments.
constexpr const FormattedTextEntry *FindFormattedText(TextSet set, int id)
{
    for (const FormattedTextEntry &e : FormattedTexts) {
        if (e.set == set && e.id == id)
            return &e;
    }
    return nullptr;
}
