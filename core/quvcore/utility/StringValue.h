#pragma once

#include <quvcore/string/UTF8String.h>

#include <utility>

namespace quvcore::utility {

/// A text for the log, with an optional detail.
class StringValue {
public:
    StringValue(UTF8String text, UTF8String detail) : mText(std::move(text)), mDetail(std::move(detail)) {}
    StringValue(const char* text) : StringValue(ToUTF8String(text), UTF8String()) {}

    /// "text (detail)", or whichever of the two is not empty.
    UTF8String ToUTF8() const
    {
        if (mText.empty() || mDetail.empty()) {
            return mText + mDetail;
        }
        return mText + ToUTF8String(" (") + mDetail + ToUTF8String(")");
    }

private:
    UTF8String mText;
    UTF8String mDetail;
};

} // namespace quvcore::utility
