#pragma once

#include <quvml/IFeatureDescription.h>
#include <quvml/IMLFeature.h>

#include <onnxruntime_cxx_api.h>

// Both conversions take the element type from the description, and put 1s in front of the tensor's shape until it has
// the description's rank. Before any byte is read, they throw `PredictException` with `eBadFeatureDescriptions` for a
// type that the library lacks, and with `eBadFeature` for a tensor whose elements have another size or that has
// elements but no data.

namespace quvml::ort {

/// A batch of one over the tensor's own memory, which must stay alive and unchanged as long as the value. ONNX Runtime
/// refuses a tensor with fewer bytes than its shape needs.
Ort::Value ITensorMLFeatureToORT(const ITensorMLFeatureAccessorRef& tensor,
                                 const InterfaceRef<ITensorFeatureDescription>& description);

/// A batch that holds copies of the tensors, in their order. There must be at least one, and each must have exactly the
/// bytes that the shape of the first needs; otherwise `eBadFeature`.
Ort::Value BatchedITensorMLFeatureToORT(const Vector<ITensorMLFeatureAccessorRef>& tensors,
                                        const InterfaceRef<ITensorFeatureDescription>& description);

} // namespace quvml::ort
