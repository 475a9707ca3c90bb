/*
 * Compares what a host says about a model's inputs with what the session reports, and logs the
 * differences without changing either side. Inputs that no request can give come first, then each
 * host description is checked against the session's map, and last come the required inputs that no
 * description named. Passing those checks logs nothing.
 */
#include "onnxruntime/InputReport.h"

#include "onnxruntime/ElementTypes.h"
#include "onnxruntime/Shapes.h"
#include "utility/Diagnostics.h"

#include <algorithm>
#include <cstddef>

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
    // Sorted so that the lines come out in the same order whatever order the map is walked in.
    std::ranges::sort(names);
    return names;
}

// Each early return guards what follows: without a name, a matching input and a tensor description
// there is nothing further to compare. The index is logged only for an empty description, which
// has no name to show.
void CompareDescription(const InterfaceRef<IFeatureDescription>& host, std::size_t index, const DescriptionMap& session,
                        const char* label)
{
    if (!host) {
        LogLine(label, "the host's input description ", index, " is empty");
        return;
    }
    const ImmutableString name = host->GetName();
    const auto found = session.find(name);
    if (found == session.end()) {
        LogLine(label, "the host describes input \"", name, "\", which is not an input of the model");
        return;
    }
    const InterfaceRef<ITensorFeatureDescription> hostTensor(host);
    if (!hostTensor) {
        LogLine(label, "the host does not describe input \"", name, "\" as a tensor");
        return;
    }
    const SessionFeature& input = found->second;
    // What no request can give has its own line.
    if (!input.IsFeedable()) {
        return;
    }
    const Guid hostType = hostTensor->GetTensorDataType();
    // A wrong type does not end the comparison, so an input that also has a wrong shape gets both
    // lines from one load.
    if (hostType != input.GetDescription()->GetTensorDataType()) {
        LogLine(label, "the host describes input \"", name, "\" with elements of ", FeatureTypeText{hostType},
                " where the model has ", ONNXTypeText{input.GetElementType()});
    }
    const ITensorFeatureDescription::ShapeType hostShape = hostTensor->GetTensorShape();
    const ITensorFeatureDescription::ShapeType shape = input.GetDescription()->GetTensorShape();
    if (!DoesShapeFit(hostShape, shape)) {
        LogLine(label, "the host describes input \"", name, "\" with shape ", ShapeText{hostShape},
                " where the model wants ", ShapeText{shape});
    }
}

} // namespace

void ReportInputs(const FeatureDescriptions& host, const DescriptionMap& session, const char* label)
{
    const auto isUnfeedable = [](const ImmutableString&, const SessionFeature& input) { return !input.IsFeedable(); };
    for (const ImmutableString& name : SelectInputs(session, isUnfeedable)) {
        LogLine(label, UnfeedableText{session.at(name)}, ", so no request can give it");
    }
    if (host.empty()) {
        return;
    }

    // Holds the name of every description that is not empty, even one that was just reported as
    // wrong, so that such an input is not also called undescribed. If the host gives a single
    // empty description and the model requires "x", two lines appear: description 0 is empty, and
    // "x" is not described.
    Vector<ImmutableString> described;
    for (std::size_t index = 0; index < host.size(); ++index) {
        CompareDescription(host[index], index, session, label);
        if (host[index]) {
            described.push_back(host[index]->GetName());
        }
    }
    // Inputs with a default in the model are not required, so leaving them out is no difference.
    const auto isUndescribed = [&](const ImmutableString& name, const SessionFeature& input) {
        return input.IsRequired() && std::ranges::find(described, name) == described.end();
    };
    for (const ImmutableString& name : SelectInputs(session, isUndescribed)) {
        LogLine(label, "the host does not describe input \"", name, "\", which the model needs");
    }
}

} // namespace quvml::ort
