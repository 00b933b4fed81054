// Runs under tests/support/with-keyring.sh: a private session bus with an
// unlocked gnome-keyring, a private HOME, no display.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include "platform/FileOperations.h"
#include "platform/KeychainCredentialStore.h"
#include "tests/support/DataFileImages.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"

using namespace vigilo;
using namespace vigilo::test;
using Outcome = KeychainCredentialStore::Outcome;

namespace {

// True when some file under dir holds these bytes as they are.
bool AnyFileContains(const std::string& dir, const std::string& bytes) {
    // Folders the user may not enter are passed over, so one of them does not end the walk with an
    // exception.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied)) {
        if (!entry.is_regular_file()) continue;
        const auto content = ReadFile(entry.path().string());
        if (content && content->find(bytes) != std::string::npos) return true;
    }
    return false;
}

TEST(KeychainCredentialStore, RoundTripsThroughTheKeyring) {
    KeychainCredentialStore store;
    const std::string key = "proxy-password:/tmp/round-trip";

    // Nothing is stored under this key yet, and that must be reported as NotFound, apart from a
    // keyring that fails.
    EXPECT_EQ(store.ReadPassword(key), std::nullopt);
    EXPECT_EQ(store.lastOutcome(), Outcome::NotFound);

    // Cyrillic, spaces, an ampersand and an umlaut: text that a wrong encoding or escaping on the
    // way would change.
    const std::string password = "Пароль с пробелом & ü";
    ASSERT_TRUE(store.WritePassword(key, password));
    EXPECT_EQ(store.lastOutcome(), Outcome::Done);
    EXPECT_EQ(store.ReadPassword(key), password);

    // A second write under the same key replaces the value.
    ASSERT_TRUE(store.WritePassword(key, "second"));
    EXPECT_EQ(store.ReadPassword(key), "second");
    EXPECT_EQ(store.ReadPassword(key + "/other"), std::nullopt) << "keys are separate";

    // The secret is kept encrypted: no file of the private HOME shows it.
    ASSERT_TRUE(store.WritePassword(key, "plain-sight-7d1f"));
    EXPECT_FALSE(AnyFileContains(qEnvironmentVariable("HOME").toStdString(), "plain-sight-7d1f"));
}

TEST(KeychainCredentialStore, CarriesTheProxyPasswordBetweenRuns) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dir = temp.path().toStdString();
    // A setup.dat written by another program, password field filled in.
    std::string image(2442, '\0');
    Put32(image, 1979, 300);
    PutText(image, 2242, "bob");
    // One byte per letter here, as in Windows-1251, while the grid and the keyring hold the same
    // word as Unicode text. The image ends 100 bytes after this offset.
    PutText(image, 2342, "\xef\xe0\xf0\xee\xeb\xfc");  // "пароль"
    WriteFile(JoinPath(dir, "setup.dat"), image);

    KeychainCredentialStore store;
    {
        WatchState state;
        SettingsGrid grid;
        ASSERT_EQ(LoadSetup(state, grid, store, dir), 0);
        EXPECT_EQ(grid.value(SettingsGrid::ProxyPassword), QString::fromUtf8("пароль"));
        // This save moves the password: it goes into the keyring, and its bytes in the file are
        // cleared.
        ASSERT_EQ(SaveSetup(state, grid, store, dir), 0);
        EXPECT_EQ(store.lastOutcome(), Outcome::Done);
    }
    // Six bytes give way to six zeros, so the image stays 2442 bytes long and the comparison also
    // proves that load and save left every other byte alone.
    image.replace(2342, 6, 6, '\0');
    EXPECT_EQ(ReadFile(JoinPath(dir, "setup.dat")), image) << "the field is zero-filled now";
    EXPECT_EQ(store.ReadPassword(ProxyPasswordKey(dir)), "пароль");

    WatchState next;
    SettingsGrid nextGrid;
    // Stands for the next start of the program: new state, grid and store objects. The file no
    // longer holds the password, so it can only come back from the keyring.
    KeychainCredentialStore freshStore;
    ASSERT_EQ(LoadSetup(next, nextGrid, freshStore, dir), 0);
    EXPECT_EQ(nextGrid.value(SettingsGrid::ProxyPassword), QString::fromUtf8("пароль"));
    // The settings keep the file's one-byte encoding, so the UTF-8 text from the keyring has to be
    // converted back on load.
    EXPECT_STREQ(next.settings.proxyPassword, "\xef\xe0\xf0\xee\xeb\xfc");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the keychain jobs need one
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
