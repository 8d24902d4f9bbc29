#include "install/RangeTransfer.h"

#include "FailureOf.h"
#include "records/InstallError.h"
#include "install/PartFile.h"
#include "platform/Http.h"
#include "support/RangeServer.h"
#include "support/Wait.h"

#include <QFile>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillon;
using quillon::test::RangeServer;
using Transport = RangeTransfer::Transport;

namespace {

constexpr qint64 kThreeRanges = 2 * 16'777'216 + 4321;

// One transfer of a file in three ranges, over the transport of the test's parameter.
class RangeTransferTest : public ::testing::TestWithParam<Transport> {
protected:
    void serve(RangeServer::Faults faults = {}, qint64 length = kThreeRanges) {
        server = std::make_unique<RangeServer>(test::patternedBytes(std::size_t(length), 51));
        server->setFaults(faults);
        server->start();
        file = std::make_shared<PartFile>(folder.filePath(QStringLiteral("package.pkg")));
        file->resize(length);
        transfer = std::make_unique<RangeTransfer>(
            RangeTransfer::Settings{server->fileUrl(), file, length, std::chrono::seconds(20), GetParam()},
            [this](qint64 written) { progress.push_back(written); });
        QObject::connect(transfer.get(), &RangeTransfer::finished, [this] { ++finished; });
    }

    bool runToTheEnd() {
        transfer->start();
        return test::waitUntil([&] { return finished > 0; });
    }

    QByteArray fileBytes() const {
        QFile read(file->path());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }

    template <typename E>
    std::optional<E> errorAs() const {
        return test::failureAs<E>(transfer->error());
    }

    QTemporaryDir folder;
    std::unique_ptr<RangeServer> server;
    std::shared_ptr<PartFile> file;
    std::unique_ptr<RangeTransfer> transfer;
    std::vector<qint64> progress;
    int finished = 0;
};

TEST_P(RangeTransferTest, EveryRangeLandsAtItsOffset) {
    serve();
    ASSERT_TRUE(runToTheEnd());
    EXPECT_FALSE(transfer->error());
    EXPECT_FALSE(transfer->isCancelled());
    EXPECT_EQ(fileBytes(), QByteArray::fromStdString(server->content()));
    EXPECT_EQ(server->getRequests(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return !progress.empty() && progress.back() == kThreeRanges; }));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(finished, 1);
}

TEST_P(RangeTransferTest, ARangeOneByteShortFailsAndTheOthersAreStopped) {
    RangeServer::Faults faults;
    faults.shortRangeStart = 16'777'216;
    faults.pieceDelay = std::chrono::milliseconds(2);
    serve(faults);
    ASSERT_TRUE(runToTheEnd());
    const auto failure = errorAs<InstallError>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), InstallError::Kind::invalidResponse);
    EXPECT_TRUE(test::waitUntil([&] { return server->transfersInFlight() == 0; }));
}

TEST_P(RangeTransferTest, AConnectionDroppedMidRangeFailsAsTheConnection) {
    RangeServer::Faults faults;
    faults.dropRangeStart = 16'777'216;
    serve(faults);
    ASSERT_TRUE(runToTheEnd());
    const auto failure = errorAs<http::NetworkFailure>();
    ASSERT_TRUE(failure);
    if (GetParam() == Transport::plainSockets) {
        EXPECT_EQ(failure->code(), QNetworkReply::RemoteHostClosedError);
    }
}

TEST_P(RangeTransferTest, CancellingEndsEveryRangeWithoutAnError) {
    RangeServer::Faults faults;
    faults.pieceDelay = std::chrono::milliseconds(20);
    serve(faults);
    transfer->start();
    // Cancelled while the two long ranges are being sent (the short third one may be over
    // before any check could see it in flight).
    ASSERT_TRUE(test::waitUntil(
        [&] { return server->getRequests() == 3 && server->transfersInFlight() >= 2 && !progress.empty(); }));
    transfer->cancel();
    EXPECT_TRUE(transfer->isCancelled());
    EXPECT_FALSE(transfer->error());
    EXPECT_TRUE(test::waitUntil([&] { return finished == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return server->transfersInFlight() == 0; }, std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(Transports, RangeTransferTest, ::testing::Values(Transport::qtNetwork, Transport::plainSockets),
                         [](const auto &info) {
                             return std::string(info.param == Transport::qtNetwork ? "QtNetwork" : "PlainSockets");
                         });

TEST(RangeTransferTransportTest, PlainSocketsOnlyForAnHttpUrlThatNoProxyServes) {
    EXPECT_EQ(RangeTransfer::transportFor(QUrl(QStringLiteral("http://127.0.0.1:8080/a.pkg"))), Transport::plainSockets);
    EXPECT_EQ(RangeTransfer::transportFor(QUrl(QStringLiteral("HTTP://downloads.example/a.pkg"))), Transport::plainSockets);
    EXPECT_EQ(RangeTransfer::transportFor(QUrl(QStringLiteral("https://downloads.example/a.pkg"))), Transport::qtNetwork);
    EXPECT_EQ(RangeTransfer::transportFor(QUrl(QStringLiteral("http://user:secret@downloads.example/a.pkg"))),
              Transport::qtNetwork);

    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    const auto restore = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(before); });
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128));
    EXPECT_EQ(RangeTransfer::transportFor(QUrl(QStringLiteral("http://downloads.example/a.pkg"))), Transport::qtNetwork);
}

} // namespace
