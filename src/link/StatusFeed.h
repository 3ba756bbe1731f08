#pragma once
#include <QString>
#include <QStringList>

// A status record is five texts written as one comma text: task, text, code, partial percent,
// total percent. A batch is the comma text of several encoded records.

enum TStatusCode : int {
    StatusBackupEnded = -100,     // the backup ended
    StatusCloseInterface = -200,  // the engine asks the interface to end
    StatusRunRequest = -300,      // run a program or open a document: task = program, text = parameters
    StatusRunAndWaitRequest = -400, // run a program and wait for it
    StatusCloseWindowRequest = -500, // close a window: task = window, text = "TRUE" to force
    StatusBackupRunning = -600,   // a backup runs, no progress to show
    // 0 to 6 and any other code: progress, the code is the kind of the current operation
};

struct TStatusRecord
{
    QString Task;
    QString Text;
    int Code = 0;
    int Partial = 0;
    int Total = 0;
};

QString EncodeStatusRecord(const TStatusRecord &record);
// False when the record does not have exactly five fields. Numbers that are not valid read as 0.
bool DecodeStatusRecord(QStringView encoded, TStatusRecord &record);
