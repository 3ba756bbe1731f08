// Members of the engine's group: their object files are used, and only the engine service takes
// their writes. Uses accounts and groups that every Debian system has (nobody in nogroup, daemon).

#include "platform/IpcNames.h"
#include "platform/PipeSocket.h"

#include <QtTest>

#include <grp.h>
#include <pwd.h>

class TestEngineGroup : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void members_data();
    void members();
};

void TestEngineGroup::cleanup()
{
    qunsetenv("VW_ENGINE_GROUP");
    qunsetenv("VW_ENGINE_UID");
    vw::platform::AcceptEngineGroupWriters(false);
}

void TestEngineGroup::members_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<bool>("member");

    QTest::newRow("primary group") << QByteArray("nogroup") << QByteArray("nobody") << true;
    QTest::newRow("supplementary group") << QByteArray("ssl-cert") << QByteArray("postgres") << true;
    QTest::newRow("not a member") << QByteArray("nogroup") << QByteArray("daemon") << false;
    QTest::newRow("no such group") << QByteArray("no-such-group-vw") << QByteArray("nobody") << false;
}

void TestEngineGroup::members()
{
    QFETCH(QByteArray, group);
    QFETCH(QByteArray, account);
    QFETCH(bool, member);

    const passwd *pw = ::getpwnam(account.constData());
    if (!pw)
        QSKIP("the account is not on this machine");
    if (group != "no-such-group-vw" && !::getgrnam(group.constData()))
        QSKIP("the group is not on this machine");
    const quint32 uid = pw->pw_uid;
    qputenv("VW_ENGINE_GROUP", group);

    QCOMPARE(vw::platform::InEngineGroup(uid), member);
    QCOMPARE(vw::platform::ObjectOwnerAllowed(uid), member);
    // An interface never takes a member's writes: they could ask it to run programs.
    QVERIFY(!vw::platform::PipePeerAllowed(uid));
    vw::platform::AcceptEngineGroupWriters(true);
    QCOMPARE(vw::platform::PipePeerAllowed(uid), member);
    vw::platform::AcceptEngineGroupWriters(false);

    // The accounts allowed anyway stay allowed.
    QVERIFY(vw::platform::PipePeerAllowed(0));
    qputenv("VW_ENGINE_UID", QByteArray::number(uid));
    QVERIFY(vw::platform::PipePeerAllowed(uid));
}

QTEST_GUILESS_MAIN(TestEngineGroup)
#include "tst_enginegroup.moc"
