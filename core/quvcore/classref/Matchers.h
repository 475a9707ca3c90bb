#pragma once

#include <quvcore/classref/InterfaceRef.h>

#include <gmock/gmock.h>

#include <ostream>
#include <utility>

// For verification code only: this header needs googlemock.

namespace quvcore::classref {
namespace details {

/// Matches a `Value` by handing something made from it to a matcher of `Inner`, and describes itself as that one does.
template <class Value, class Inner>
class ForwardingMatcher : public testing::MatcherInterface<Value> {
public:
    explicit ForwardingMatcher(testing::Matcher<Inner> inner) : mInner(std::move(inner)) {}

    void DescribeTo(std::ostream* stream) const override { mInner.DescribeTo(stream); }
    void DescribeNegationTo(std::ostream* stream) const override { mInner.DescribeNegationTo(stream); }

protected:
    testing::Matcher<Inner> mInner;
};

template <class T>
class DereferenceMatcher final : public ForwardingMatcher<InterfaceRef<T>, T*> {
public:
    using ForwardingMatcher<InterfaceRef<T>, T*>::ForwardingMatcher;

    bool MatchAndExplain(InterfaceRef<T> reference, testing::MatchResultListener* listener) const override
    {
        return this->mInner.MatchAndExplain(reference.operator->(), listener);
    }
};

template <class SourceRef, class TargetRef>
class QueryMatcher final : public ForwardingMatcher<SourceRef, TargetRef> {
public:
    using ForwardingMatcher<SourceRef, TargetRef>::ForwardingMatcher;

    bool MatchAndExplain(SourceRef reference, testing::MatchResultListener* listener) const override
    {
        return this->mInner.MatchAndExplain(TargetRef(std::move(reference)), listener);
    }
};

} // namespace details

/// Matches a reference whose interface pointer matches `inner`. An empty reference throws the null-pointer error.
template <class T>
testing::Matcher<InterfaceRef<T>> MakeDereferenceMatcher(testing::Matcher<T*> inner)
{
    return testing::MakeMatcher(new details::DereferenceMatcher<T>(std::move(inner)));
}

/// Matches a reference to `Source` that, converted to `Target`, matches `inner`. A miss hands `inner` an empty one.
template <class Source, class Target>
testing::Matcher<InterfaceRef<Source>> MakeQueryMatcher(testing::Matcher<InterfaceRef<Target>> inner)
{
    return testing::MakeMatcher(
        new details::QueryMatcher<InterfaceRef<Source>, InterfaceRef<Target>>(std::move(inner)));
}

} // namespace quvcore::classref
