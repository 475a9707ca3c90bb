#include "onnxruntime/InputReport.h"

#include "utility/Diagnostics.h"

#include <algorithm>

namespace quvml::ort {
namespace {

/// The names of the session's inputs that `select` picks, sorted.
template <class Selector>
Vector<ImmutableString> SelectInputs(const DescriptionMap& session, Selector select)
{
    Vector<ImmutableString> names;
    for (const auto& [name, input] : session) {
        if (select(name, input)) {
            names.push_back(name);
        }
    }
    std::ranges::sort(names);
    return names;
}

} // namespace

void ReportInputs(const DescriptionMap& session, const char* label)
{
    const auto isUnfeedable = [](const ImmutableString&, const SessionFeature& input) { return !input.IsFeedable(); };
    for (const ImmutableString& name : SelectInputs(session, isUnfeedable)) {
        LogLine(label, UnfeedableText{session.at(name)}, ", so no request can give it");
    }
}

} // namespace quvml::ort
