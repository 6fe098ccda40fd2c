/*
 * Hands out identities through a replaceable function held per thread; overrides nest, because
 * each one saves the source it displaced and puts that back on destruction.
 */
#include "drawing/session/identity_source.h"

#include <utility>

namespace quillary::drawing {
namespace {

thread_local std::function<Uuid()> overrideSource;

}  // namespace

Uuid drawRandomIdentity() { return overrideSource ? overrideSource() : randomUuid(); }

ScopedIdentitySource::ScopedIdentitySource(std::function<Uuid()> source)
    : previous_(std::exchange(overrideSource, std::move(source))) {}

ScopedIdentitySource::~ScopedIdentitySource() { overrideSource = std::move(previous_); }

}  // namespace quillary::drawing
