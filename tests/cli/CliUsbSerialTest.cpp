// The command-line tool on a USB serial adapter through a real kernel driver
// (QEMU's FTDI adapter at /dev/ttyUSBn, bound by ftdi_sio), whose far end the
// simulator serves on the host: a write and a read of a slot, and the adapter
// pulled out during a read. Runs only in the virtual machine of
// `scripts/dev.sh vm-test`; skipped elsewhere.

#include "CliFixture.h"

#include "support/core/VmHost.h"
#include "core/params/ParameterTable.h"

#include <QFile>

namespace korvane::test {
namespace {

constexpr int GuestRunMs = 120000;  // the guest runs about 17 times slower than the host

class CliUsbSerial : public CliFixture {
protected:
    void SetUp() override
    {
        SKIP_OUTSIDE_THE_VM();
        QString whyNot;
        adapter = plugSerialAdapter(whyNot);
        ASSERT_FALSE(adapter.isEmpty()) << whyNot.toStdString();
    }

    QString adapter;
};

TEST_F(CliUsbSerial, WritesAndReadsASlotThroughTheAdapter)
{
    writeSettings("set-b.ZLT", SetB);
    const CliRun write = runCli({"--json", "--serial", adapter, "write", "--slot", "8", "set-b.ZLT", "--verify"}, GuestRunMs);
    ASSERT_EQ(write.exitCode, 0) << write.out.toStdString() << write.err.toStdString();
    EXPECT_EQ(write.result("serial " + adapter).value("message").toString(), "slot 8 written from set-b.ZLT and verified");

    const CliRun read = runCli({"--serial", adapter, "read", "--slot", "8", "-o", "slot8.ZLT"}, GuestRunMs);
    ASSERT_EQ(read.exitCode, 0) << read.out.toStdString() << read.err.toStdString();
    const ParameterValues values = readSettings("slot8.ZLT");
    // The loop values belong to no slot: other tests may have changed them since.
    EXPECT_TRUE(std::equal(SetB.begin(), SetB.begin() + param::LR, values.begin()));
}

TEST_F(CliUsbSerial, AnAdapterPulledOutDuringAReadEndsTheTargetSayingSo)
{
    startCli({"--json", "--serial", adapter, "read", "--slot", "8", "-o", "gone.ZLT"});
    // Pulled out once the read runs.
    ASSERT_TRUE(processEventsUntil([&] { return process.peek(1 << 20).contains("\"reading slot 8\""); }, GuestRunMs))
        << "the read did not start";
    HostRequest pull(QStringLiteral("unplug serial"));
    const CliRun run = finishCli(GuestRunMs);
    ASSERT_TRUE(processEventsUntil([&] { return pull.answered(); }, GuestRunMs));
    EXPECT_EQ(pull.answer(), "ok");

    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QJsonObject result = run.result("serial " + adapter);
    EXPECT_EQ(result.value("error").toString(), "link-lost");
    EXPECT_EQ(result.value("message").toString(), "the serial device went away while reading slot 8");
    EXPECT_FALSE(QFile::exists(path("gone.ZLT")));
}

}  // namespace
}  // namespace korvane::test
