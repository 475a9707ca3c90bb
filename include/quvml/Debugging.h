#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/Export.h>
#include <quvml/IMLFeature.h>

#include <quvcore/string/UTF8String.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>

/// Moves tensors into and out of NumPy images (NPY 1.0) and text. Any thread. Unusable input gives an empty result and
/// no message.
namespace quvml::debug {

/// The element type that an image is labelled with. Images of the three one-byte types are for this library only: NumPy
/// refuses their labels or takes them for another type.
enum NumpyDataType : std::int32_t { kBool, kInt8, kUInt8, kInt32, kUInt32, kFloat32, kFloat64 };

/// A new image with a copy of the `size` bytes at `data`, which are not compared with the shape. A shape (N) is written
/// as (1, N). Empty when the shape has so many dimensions that the header would exceed 65,535 bytes.
QUVML_API std::shared_ptr<RecycledMemory> DumpDataToNumpy(const unsigned char* data, std::uint64_t size,
                                                          Vector<std::uint64_t> shape, NumpyDataType type);

/// The image of a tensor. A tensor does not know its element type, so elements of 1, 4 and 8 bytes are labelled
/// `kUInt8`, `kFloat32` and `kFloat64`; use `DumpDataToNumpy` to say otherwise. Empty for any other element size, and
/// for a feature that is no tensor.
QUVML_API std::shared_ptr<RecycledMemory> DumpTensorToNumpy(const IMLFeatureRef& feature);

/// A tensor over the data of an image, which it keeps alive and does not copy. Its count follows the data, and is 0 for
/// an image that ends at its header.
///
/// Empty unless `memory` holds a version 1.0 image of a `NumpyDataType` in row-major order, with all the bytes that its
/// shape needs or none. A dimension beyond 64 bits throws `boost::bad_lexical_cast`, which is a `std::bad_cast`.
QUVML_API IMLFeatureRef CreateTensorFromNumpy(const std::shared_ptr<const RecycledMemory>& memory);

/// The types for which the library holds the two templates below. For 64-bit integers write `long long`, since
/// `std::int64_t` is another type on Linux.
template <class T>
concept TensorElement =
    std::same_as<T, signed char> || std::same_as<T, char> || std::same_as<T, short> || std::same_as<T, int> ||
    std::same_as<T, float> || std::same_as<T, double> || std::same_as<T, long long> || std::same_as<T, bool>;

/// A new tensor whose elements, in order, are what a copy of `generator` returns. Throws `std::length_error` when its
/// size in bytes does not fit 64 bits.
template <TensorElement T>
QUVML_API IMLFeatureRef CreateTensorFromData(const Vector<std::uint64_t>& shape, const std::function<T()>& generator);

/// The shape and the elements of a tensor as the lists "Shape" and "Data". A `char` is written as a character and all
/// else as a number. Empty unless `feature` is a tensor whose elements have the size of `T`.
template <TensorElement T>
QUVML_API quvcore::UTF8String DumpTensorToString(const IMLFeatureRef& feature);

} // namespace quvml::debug
