#include "app/DesktopEnvironment.h"
#include "core/FixedURLs.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quillon;

TEST(ServiceBaseSetting, NamesAFolderOfAnHttpAddressOrNothing) {
    const std::pair<const char *, const char *> cases[] = {
        {"http://127.0.0.1:5000", "http://127.0.0.1:5000/"},
        {" https://trial.example/api ", "https://trial.example/api/"},
        {"http://127.0.0.1:5000/", "http://127.0.0.1:5000/"},
        {"ftp://127.0.0.1/", nullptr},
        {"127.0.0.1:5000", nullptr},
        {"http://", nullptr},
        {"http://127.0.0.1/?x=1", nullptr},
        {"http://user:secret@127.0.0.1/", nullptr},
        {"not an address", nullptr},
    };
    for (const auto &[setting, expected] : cases) {
        const std::optional<QUrl> base = serviceBaseFromSetting(QString::fromUtf8(setting));
        EXPECT_EQ(base ? base->toString() : QString(), expected ? QString::fromUtf8(expected) : QString()) << setting;
    }
}

#ifndef Q_OS_MACOS
TEST(ServiceBaseSetting, MovesTheServiceAndTheUpdateManifestOffMacOS) {
    QStandardPaths::setTestModeEnabled(true); // the desktop's preferences file stays out of the real home
    qputenv(serviceBaseVariable, "http://127.0.0.1:5000/trial");
    const ModelEnvironment moved = desktopEnvironment({}, false);
    qputenv(serviceBaseVariable, "ftp://127.0.0.1/");
    const ModelEnvironment refused = desktopEnvironment({}, false);
    qunsetenv(serviceBaseVariable);
    EXPECT_EQ(moved.apiBase, QUrl(QStringLiteral("http://127.0.0.1:5000/trial/")));
    EXPECT_EQ(moved.updateManifestURL,
              QUrl(QStringLiteral("http://127.0.0.1:5000/trial/downloads/vrel-plugin-manager-update.json")));
    EXPECT_EQ(refused.apiBase, apiBase());
    EXPECT_EQ(refused.updateManifestURL, updateManifestURL());
}
#endif
