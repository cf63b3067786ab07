// NError: code and message bookkeeping over the owner's message table.
#include "foundation/error.h"

namespace zyn {

// Each setter replaces the owned message copy, so the getters need no table lookup, while the
// table itself stays borrowed and must outlive the object.
NError::NError(const char* const* messageTable, int messageCount)
    : code(-1), count(messageCount), table(messageTable) {
    ClearError();
}

NError::~NError() = default;

void NError::ClearError() {
    code = -1;
    message.Empty();
}

void NError::SetLastErrorID(int newCode) {
    code = newCode;
    // With count 3, codes 0 to 2 take the table's text; 3 or -1 empties the message, yet the code
    // is still stored.
    if (table != nullptr && newCode >= 0 && newCode < count) {
        message = table[newCode];
    } else {
        message.Empty();
    }
}

void NError::SetLastError(int newCode, const char* text) {
    SetLastErrorID(newCode);
    message = text;
}

void NError::SetLastErrorString(const char* text) {
    message = text;
}

const char* NError::GetErrorMessage(int wanted) const {
    // A null table entry also reads as "", so callers never receive null.
    if (table == nullptr || wanted < 0 || wanted >= count || table[wanted] == nullptr) {
        return "";
    }
    return table[wanted];
}

}  // namespace zyn
