#pragma once

#include <quvcore/allocator/RecycledMemory.h>
#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/async/Future.h>
#include <quvcore/classref/InterfaceRef.h>
#include <quvcore/config/Result.h>
#include <quvcore/utility/Guid.h>
#include <quvcore/utility/ImmutableString.h>

/// The types of the core library that this library's interface is made of.
namespace quvml {

using quvcore::Result;
using quvcore::allocator::RecycledMemory;
using quvcore::allocator::Vector;
using quvcore::async::Future;
using quvcore::async::Promise;
using quvcore::classref::CreateComponent;
using quvcore::classref::FindPart;
using quvcore::classref::Identifier;
using quvcore::classref::InterfaceRef;
using quvcore::classref::Unknown;
using quvcore::classref::UnknownBase;
using quvcore::utility::Guid;
using quvcore::utility::ImmutableString;

} // namespace quvml
