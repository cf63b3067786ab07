// NZynFile: the password id of protected files, stored as a salted PBKDF2-HMAC-SHA-256 hash
// ("pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>") and checked in constant time.
#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "fileformat/cryptolibrary.h"
#include "fileformat/zynfile.h"
#include "fileformat/zynformat.h"

namespace zyn {

namespace {

using ZynFormat::PasswordHashSize;
using ZynFormat::PasswordSaltSize;

// The library must be initialised before the derivation. On false the hash holds no usable result.
bool derive(const char* text, const unsigned char* salt, uint32_t iterations,
            unsigned char hash[PasswordHashSize]) {
    if (!InitializeCryptoLibrary()) {
        return false;
    }
    return gcry_kdf_derive(text, std::strlen(text), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt, PasswordSaltSize,
                           iterations, PasswordHashSize, hash) == 0;
}

// Two lower-case digits for each byte, high half first: 0x2f appends "2f".
void appendHex(NString& out, const unsigned char* bytes, int count) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The exact length is checked first, which keeps both indexes inside the text. A bad digit further
// on leaves out partly filled, so callers drop it on false.
bool parseHex(std::string_view text, unsigned char* out, size_t count) {
    if (text.size() != 2 * count) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        int high = hexValue(text[2 * i]);
        int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// The salt and hash have no value until parseStored has returned true.
struct StoredPassword {
    uint32_t iterations = 0;
    unsigned char salt[PasswordSaltSize];
    unsigned char hash[PasswordHashSize];
};

// The parts of the stored form; false for anything else, a count of 0 or above the cap included.
bool parseStored(std::string_view text, uint32_t cap, StoredPassword& stored) {
    std::string_view scheme(ZynFormat::PasswordScheme);
    // The text must be longer than the scheme, or reading the separator after it would pass the
    // end.
    if (text.size() <= scheme.size() || text.substr(0, scheme.size()) != scheme ||
        text[scheme.size()] != ZynFormat::PasswordSeparator) {
        return false;
    }
    text.remove_prefix(scheme.size() + 1);
    size_t digits = 0;
    uint64_t count = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        count = count * 10 + static_cast<uint64_t>(text[digits] - '0');
        // Tested after each digit, so a long run of digits ends early and cannot overflow the
        // count. With a cap of 1000, "1001" passes 1, 10 and 100 and is refused at its last digit.
        if (count > cap) {
            return false;
        }
        ++digits;
    }
    if (digits == 0 || count == 0 || digits >= text.size() || text[digits] != ZynFormat::PasswordSeparator) {
        return false;
    }
    text.remove_prefix(digits + 1);
    // The salt ends at the next separator and everything after it must be the hash. A further
    // separator or trailing text fails parseHex by its length.
    size_t separator = text.find(ZynFormat::PasswordSeparator);
    if (separator == std::string_view::npos ||
        !parseHex(text.substr(0, separator), stored.salt, PasswordSaltSize) ||
        !parseHex(text.substr(separator + 1), stored.hash, PasswordHashSize)) {
        return false;
    }
    stored.iterations = static_cast<uint32_t>(count);
    return true;
}

} // namespace

// At least 1, because parseStored refuses a count of 0 and the id could not be checked again.
void NZynFile::SetPasswordIterations(uint32_t count) {
    passwordIterations = std::clamp<uint32_t>(count, 1, ZynFormat::MaxPasswordIterations);
}

// Unlike the count for writing, 0 is kept here. parseStored then refuses every stored count, so
// CheckPassword fails for each section that has an id.
void NZynFile::SetMaxPasswordIterations(uint32_t count) {
    maxPasswordIterations =
        count < ZynFormat::MaxPasswordIterations ? count : ZynFormat::MaxPasswordIterations;
}

// Writes one id for the current section, at its top level and before any error has been noted. A
// second call for the same section is refused through passwordIdSet.
bool NZynFile::WritePasswordId(const char* text) {
    if (!binary || currentSection < 0 || fieldMode != FieldModeWriting || !writer.AtTopLevel() ||
        text == nullptr || text[0] == 0 || passwordIdSet || error.GetLastErrorID() != -1) {
        return false;
    }
    if (!InitializeCryptoLibrary()) {
        return false;
    }
    // Another section of this file under the same password takes the same salt, so that a reader
    // derives once for all of them.
    unsigned char salt[PasswordSaltSize];
    // An emptied cache has a count of 0, which SetPasswordIterations cannot set, so its zeroed
    // salt is not taken for a real one.
    if (derivedText == text && derivedIterations == passwordIterations) {
        std::memcpy(salt, derivedSalt, sizeof(salt));
    } else {
        gcry_randomize(salt, sizeof(salt), GCRY_STRONG_RANDOM);
    }
    unsigned char hash[PasswordHashSize];
    if (!DerivePassword(text, salt, passwordIterations, hash)) {
        return false;
    }
    NString stored(ZynFormat::PasswordScheme);
    stored += ZynFormat::PasswordSeparator;
    stored += static_cast<int>(passwordIterations);
    stored += ZynFormat::PasswordSeparator;
    appendHex(stored, salt, PasswordSaltSize);
    stored += ZynFormat::PasswordSeparator;
    appendHex(stored, hash, PasswordHashSize);
    FieldWriteBegin(ZynFormat::PasswordIdField);
    FieldWriteS(stored);
    FieldWriteEnd();
    // The field writers report through the error state. The id is recorded as set after they have
    // succeeded, so a failed write does not leave it marked as present.
    if (error.GetLastErrorID() != -1) {
        return false;
    }
    passwordIdSet = true;
    passwordId = stored;
    return true;
}

// Remembers the last derivation, because the iterations make each one costly. Text, salt and count
// must all match for the kept hash to be returned; anything else derives afresh and replaces it.
bool NZynFile::DerivePassword(const char* text, const unsigned char* salt, uint32_t iterations,
                              unsigned char* hash) {
    if (derivedIterations == iterations && derivedIterations != 0 && derivedText == text &&
        std::memcmp(derivedSalt, salt, PasswordSaltSize) == 0) {
        std::memcpy(hash, derivedHash, PasswordHashSize);
        return true;
    }
    if (!derive(text, salt, iterations, hash)) {
        return false;
    }
    // The old entry goes first, so that a failure below cannot leave a new text beside an old salt
    // and hash.
    ForgetPasswordDerivation();
    try {
        derivedText = text;
    } catch (const std::bad_alloc&) {
        // The caller already has its hash, so a lack of memory costs just the cache. The count is
        // still 0 and marks it as empty.
        return true;
    }
    derivedIterations = iterations;
    std::memcpy(derivedSalt, salt, PasswordSaltSize);
    std::memcpy(derivedHash, hash, PasswordHashSize);
    return true;
}

void NZynFile::ForgetPasswordDerivation() {
    // The text is overwritten before its memory goes back.
    std::fill(derivedText.begin(), derivedText.end(), '\0');
    // Swapping with an empty text gives the block back without asking for a smaller one.
    std::string().swap(derivedText);
    // The count of 0 is what DerivePassword tests to know that nothing is kept.
    derivedIterations = 0;
    std::memset(derivedSalt, 0, sizeof(derivedSalt));
    std::memset(derivedHash, 0, sizeof(derivedHash));
}

// Drops the id of the section read before, then looks for the current field name and, failing
// that, the older one. The first field found decides.
void NZynFile::ReadPasswordId() {
    passwordIdSet = false;
    passwordId.Empty();
    if (!binary) {
        return;
    }
    for (const char* name : {ZynFormat::PasswordIdField, ZynFormat::OldPasswordIdField}) {
        if (FieldReadBegin(name)) {
            passwordId = FieldReadS();
            passwordIdSet = true;
            FieldReadEnd();
            return;
        }
    }
}

// Without a pending id any text passes, null included. A match clears the id, so later calls pass
// until one is set again; a mismatch keeps it, so the caller can try another text.
bool NZynFile::CheckPassword(const char* text) {
    if (!passwordIdSet) {
        return true;
    }
    StoredPassword stored;
    // A stored id that cannot be parsed counts as a mismatch. The cap limits how much work the
    // count in a file can demand.
    if (text == nullptr || !passwordId.IsValid() ||
        !parseStored(std::string_view(passwordId.Buffer(), static_cast<size_t>(passwordId.GetLen())),
                     maxPasswordIterations, stored)) {
        return false;
    }
    unsigned char hash[PasswordHashSize];
    if (!DerivePassword(text, stored.salt, stored.iterations, hash)) {
        return false;
    }
    // Gathers the differences of all bytes without stopping at the first, so the time taken does
    // not tell how many leading bytes agreed.
    unsigned char difference = 0;
    for (int i = 0; i < PasswordHashSize; ++i) {
        difference |= static_cast<unsigned char>(hash[i] ^ stored.hash[i]);
    }
    if (difference != 0) {
        return false;
    }
    passwordIdSet = false;
    passwordId.Empty();
    return true;
}

}  // namespace zyn
