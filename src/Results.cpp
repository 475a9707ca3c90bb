#include <quvml/Results.h>

namespace quvml {

const Result eQUVML = 0x6D6C0000;
const Result eNoInputFeatures = static_cast<Result>(0xED6C0001);
const Result eBadFeatureDescriptions = static_cast<Result>(0xED6C0002);
const Result eBadFeature = static_cast<Result>(0xED6C0003);
const Result eInferenceFailure = static_cast<Result>(0xED6C0004);
const Result eModelExecutionTerminated = static_cast<Result>(0xED6C0005);

} // namespace quvml
