#pragma once
#include "link/EngineOwner.h"
#include "link/KesPipesW.h"
#include "link/LinkProblems.h"
#include "link/LinkThread.h"
#include "link/OwnerCall.h"
#include "platform/NamedMutex.h"

#include <QStringList>

#include <memory>

// The log reader: hands the engine's log lines to the owner, either from the log pipe (as they
// arrive) or from the log block (once a second).
class TLogReader : public TLinkThread
{
    Q_OBJECT
public:
    // Create it on the owner's thread; the owner starts it.
    TLogReader(IEngineOwner *owner, bool usePipes, QObject *parent = nullptr);
    ~TLogReader() override;

    bool UsesPipes() const { return m_usePipes; }
    TKesPipeServerW *Server() const { return m_server.get(); }

    // A line that starts with these three capital letters is an error line.
    static bool IsErrorLine(const QString &line);

protected:
    void run() override;
    void OnStopRequested() override
    {
        m_call.Cancel();
        m_problems.Cancel();
    }

private:
    void writeLines(const QStringList &lines, quint64 arrival);

    IEngineOwner *m_owner;
    bool m_usePipes;
    TOwnerCall m_call;
    TLinkProblems m_problems;
    vw::platform::TNamedMutex m_mutex;
    std::unique_ptr<TKesPipeServerW> m_server;
};
