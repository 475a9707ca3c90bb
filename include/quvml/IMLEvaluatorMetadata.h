#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/IFeatureDescription.h>

namespace quvml {

/// What an evaluator has read from its model's file. Convert the evaluator's reference to get it.
///
/// Any thread, also during a prediction. Every answer is empty until the model has loaded, and for a key or name that
/// the model lacks. A failure is logged, not thrown.
class IMLEvaluatorMetadata : public Unknown {
public:
    static constexpr Identifier<IMLEvaluatorMetadata> kId{"F95A3764-B163-44EA-9547-E7B2954D5A26"};

    using Metadata = quvcore::allocator::HashMap<ImmutableString, ImmutableString>;

    /// All of the model's custom metadata, as UTF-8.
    virtual Metadata GetMetadata() const = 0;
    virtual ImmutableString LookupMetadata(const ImmutableString& key) const = 0;

    /// Initializers that a request may override count as inputs. A description may outlive the evaluator.
    virtual InterfaceRef<IFeatureDescription> GetInputDescription(const ImmutableString& name) const = 0;
    virtual InterfaceRef<IFeatureDescription> GetOutputDescription(const ImmutableString& name) const = 0;
};

} // namespace quvml
