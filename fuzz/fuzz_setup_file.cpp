// setup.dat with any bytes: LoadSetup either takes the file whole or leaves
// record and grid alone; what it loaded must save again without drifting and
// without the password reaching the file. Inputs whose first byte is odd sit
// behind a symbolic link into another folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/MemoryCredentialStore.h"
#include "fuzz/ScratchDirectory.h"
#include "platform/FileOperations.h"
#include "platform/TextCodec.h"
#include "watch/FieldText.h"
#include "watch/SettingsGrid.h"
#include "watch/SetupFile.h"
#include "watch/SetupImage.h"

using namespace vigilo;
using vigilo::fuzz::Require;

namespace {

constexpr const char* kStoredPassword = "stored-secret";

// The text ends at the first NUL, or fills the whole width when there is none, so the search never
// leaves the field. The result points into the image and is good only as long as the image is.
std::string_view TextAt(const uint8_t* image, const SettingRow& row) {
    const auto* field = reinterpret_cast<const char*>(image + row.fileOffset);
    const void* nul = std::memchr(field, 0, row.width);
    return {field,
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : row.width};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The folders are made once per process and emptied for each input. Emptying must come before
    // the write below: a link left by the last input would send this one's bytes into the other
    // folder, and an old setup.dat.bad could pass for a new one.
    static const fuzz::ScratchDirectory dir;
    static const fuzz::ScratchDirectory saved;
    static const fuzz::ScratchDirectory linkedTo;
    dir.clear();
    saved.clear();
    linkedTo.clear();
    // The bit is taken from the file's own first byte, which stays part of the data, so the same
    // input always takes the same path. Empty input is never linked.
    const bool linked = size > 0 && (data[0] & 1) != 0;
    // Where the file's bytes are, and where it is kept aside.
    const fuzz::ScratchDirectory& files = linked ? linkedTo : dir;
    files.write("setup.dat", data, size);
    if (linked && ::symlink(linkedTo.file("setup.dat").c_str(), dir.file("setup.dat").c_str()) != 0)
        std::abort();

    fuzz::MemoryCredentialStore store;
    // The password must be in the store before LoadSetup runs, under the key of the folder being
    // loaded. The later saves to the other folder use a key of their own, so finding the password
    // there shows that SaveSetup wrote it.
    store.WritePassword(ProxyPasswordKey(dir.path()), kStoredPassword);
    WatchState state;
    SettingsGrid grid;
    const int result = LoadSetup(state, grid, store, dir.path());

    if (size != kSetupFileSize) {
        Require(result == 1, "a file of another size gives 1");
        uint8_t image[kSetupFileSize];
        EncodeSetupRecord(state.settings, image);
        // The password is looked at in the record itself, because the encoded image has zeros in
        // that field and could not show a change.
        bool zero = state.settings.proxyPassword[0] == 0;
        for (uint8_t byte : image) zero = zero && byte == 0;
        Require(zero, "the record is untouched");
        for (int r = 0; r < SettingsGrid::RowCount; ++r)
            Require(grid.value(r) == QString::fromUtf8(kSettingRows[r].defaultValue),
                    "the grid keeps its defaults");
        Require(files.read("setup.dat.bad") ==
                    std::string_view(reinterpret_cast<const char*>(data), size),
                "the odd file is kept aside byte for byte");
        return 0;
    }

    Require(result == 0, "a 2442-byte file loads");
    uint8_t image[kSetupFileSize];
    EncodeSetupRecord(state.settings, image);
    const SettingRow& passwordRow = kSettingRows[SettingsGrid::ProxyPassword];
    // This covers every other field only because the password is the last one in the file; the
    // loop below then runs from its offset to the end of the image.
    Require(std::memcmp(image, data, passwordRow.fileOffset) == 0,
            "every field but the password comes back as stored");
    for (std::size_t i = passwordRow.fileOffset; i < kSetupFileSize; ++i)
        Require(image[i] == 0, "the password field is written zero-filled");

    // The password: the file's own, else the store's while a user name is set.
    const std::string_view filePassword = TextAt(data, passwordRow);
    // Both conditions are needed. With a user name and an empty password field the record gets
    // "stored-secret"; without a user name it stays empty, and a password in the file wins over
    // the store.
    const bool fromStore =
        filePassword.empty() && !TextAt(data, kSettingRows[SettingsGrid::ProxyUser]).empty();
    // The record holds Windows-1251 bytes, so the store's UTF-8 text is converted, while the
    // file's own bytes are compared as they are.
    const std::string expected =
        fromStore ? ToCp1251(QString::fromUtf8(kStoredPassword)) : std::string(filePassword);
    Require(FieldText(state.settings.proxyPassword) == expected, "the password rule");
    Require(grid.value(SettingsGrid::Interval) == QString::number(state.settings.interval),
            "the interval shows as an unsigned number");

    // Saved twice: the second file equals the first, and neither holds the password.
    Require(SaveSetup(state, grid, store, saved.path()) == kFileOk, "what was loaded saves");
    const std::string first = saved.read("setup.dat");
    Require(first.size() == kSetupFileSize, "a whole file is written");
    // The same state and grid are used again, so anything the first save altered in them would
    // show as a difference between the files.
    Require(SaveSetup(state, grid, store, saved.path()) == kFileOk, "and saves again");
    Require(saved.read("setup.dat") == first, "settings do not drift from save to save");
    for (std::size_t i = passwordRow.fileOffset; i < kSetupFileSize; ++i)
        Require(first[i] == 0, "the saved file holds no password");
    // Without a user name nothing is asked of the store. The record's text is turned back into
    // UTF-8 for the comparison.
    if (!FieldText(state.settings.proxyUser).empty())
        Require(store.ReadPassword(ProxyPasswordKey(saved.path())) ==
                    FromCp1251(FieldText(state.settings.proxyPassword)).toStdString(),
                "the password went to the store");
    if (linked) {
        Require(SaveSetup(state, grid, store, dir.path()) == kFileOk,
                "a save through the link works");
        // The bytes must equal those saved in the other folder, so the file may not depend on
        // where it is written.
        Require(linkedTo.read("setup.dat") == first, "the save went to the linked file");
        Require(linkedTo.fileCount() == 1, "no temporary left beside it");
        char target[4096];
        // readlink fails on an ordinary file, so a positive length proves that the save did not
        // replace the link. The target text itself is not compared.
        Require(::readlink(dir.file("setup.dat").c_str(), target, sizeof target) > 0,
                "the link stays a link");
    }
    return 0;
}
