/*
 * Edits tracks made of pieces of other assets and publishes the result as the asset information of
 * the composition. The segment lists change only in insertSegment(), which keeps them consecutive
 * from time zero by filling gaps, splitting and shifting. Tracks have no lock of their own: they
 * use the mutex of their composition, reached through a weak pointer. An edit changes the tracks
 * under that mutex, then calls edited(), which derives the durations and formats afresh. Callers
 * that read segments get copies, so later edits do not touch what they hold.
 */
#include "platform/media/Composition.h"

#include <algorithm>

namespace kit::media {

// ---- tracks ---------------------------------------------------------------------------

std::vector<CompositionSegment> CompositionTrack::segments() const {
    // The composition is held for the length of the call, since its mutex guards segments_. Once
    // it is gone the track's editing methods return early, so the list no longer changes and is
    // read without a lock.
    auto owner = owner_.lock();
    if (!owner) return segments_;
    std::lock_guard lock(owner->mutex_);
    return segments_;
}

TimeRange CompositionTrack::timeRange() const {
    auto s = segments();
    // Works on one copy, so the test for emptiness and the end time belong to the same state of
    // the track.
    return {MediaTime::zero(), s.empty() ? MediaTime::zero() : s.back().target.end()};
}

AffineTransform CompositionTrack::preferredTransform() const {
    auto owner = owner_.lock();
    if (!owner) return transform_;
    std::lock_guard lock(owner->mutex_);
    return transform_;
}

void CompositionTrack::setPreferredTransform(const AffineTransform& transform) {
    auto owner = owner_.lock();
    if (!owner) return;
    {
        std::lock_guard lock(owner->mutex_);
        transform_ = transform;
    }
    owner->edited();
}

// The caller holds the owner's mutex. With one segment [0, 10), four seconds inserted at 6 give
// [0, 6), the new piece at [6, 10) and the rest at [10, 14), whose source starts 6 seconds further
// in.
void CompositionTrack::insertSegment(CompositionSegment segment, const MediaTime& at) {
    MediaTime end = segments_.empty() ? MediaTime::zero() : segments_.back().target.end();
    // If the list ends at 10 and `at` is 12, a stretch [10, 12) without an asset goes in first, so
    // the new segment still follows directly on the one before it.
    if (at > end) {
        CompositionSegment gap;
        gap.target = TimeRange::fromTimeToTime(end, at);
        gap.source = gap.target;
        segments_.push_back(gap);
    }
    // Split the segment that `at` falls inside.
    size_t i = 0;
    while (i < segments_.size() && segments_[i].target.end() <= at) ++i;
    // A segment that ends at `at` was passed over above and one that starts there is not split, so
    // no piece of zero length arises.
    if (i < segments_.size() && segments_[i].target.start < at) {
        CompositionSegment& s = segments_[i];
        MediaTime head = at - s.target.start;
        // The tail is derived before the head is shortened, because both need the old source and
        // duration. `s` must not be used after the insert below, which may move the elements.
        CompositionSegment tail = s;
        tail.source = TimeRange::make(s.source.start + head, s.source.duration - head);
        tail.target = TimeRange::make(at, s.target.duration - head);
        s.source.duration = head;
        s.target.duration = head;
        segments_.insert(segments_.begin() + static_cast<long>(i) + 1, tail);
        ++i;
    }
    // Read before the segment is moved into the list; everything from `i` on starts later by this
    // much.
    const MediaTime length = segment.target.duration;
    segment.target.start = at;
    for (size_t k = i; k < segments_.size(); ++k) segments_[k].target.start = segments_[k].target.start + length;
    segments_.insert(segments_.begin() + static_cast<long>(i), std::move(segment));
}

bool CompositionTrack::insertTimeRange(const TimeRange& range, const AssetTrack& track, const AssetPtr& asset,
                                       const MediaTime& at, MediaError* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = MediaError::make(MediaErrorInvalidState, why);
        return false;
    };
    auto owner = owner_.lock();
    if (!owner) return refuse("the composition is gone");
    if (!asset) return refuse("no asset to insert");
    // Any loading happens before the mutex is taken, so threads reading segments do not wait for
    // it.
    if (asset->status() != Asset::Status::Loaded && asset->load() != Asset::Status::Loaded) {
        if (error) *error = asset->error();
        return false;
    }
    if (track.mediaType != mediaType_) return refuse("the track is of another kind");
    if (!range.isValid() || !at.isNumeric() || at < MediaTime::zero()) return refuse("the time range is not valid");
    // As far as the source track goes.
    TimeRange source = range.intersection(track.timeRange);
    // Seconds 8 to 15 of a track that runs from 0 to 10 leave 8 to 10, so two seconds are placed.
    if (!source.isValid() || source.duration <= MediaTime::zero())
        return refuse("the time range lies outside the track");
    CompositionSegment segment;
    segment.asset = asset;
    segment.sourceTrack = track;
    segment.source = source;
    segment.target = TimeRange::make(at, source.duration);
    {
        std::lock_guard lock(owner->mutex_);
        // Tested before insertSegment(), after which the list is no longer empty. A transform
        // other than the identity, set beforehand, is kept.
        if (segments_.empty() && mediaType_ == MediaType::Video && transform_.isIdentity())
            transform_ = track.preferredTransform;
        insertSegment(std::move(segment), at);
    }
    owner->edited();
    return true;
}

void CompositionTrack::insertEmptyTimeRange(const TimeRange& range) {
    auto owner = owner_.lock();
    if (!owner || !range.isValid() || range.duration <= MediaTime::zero()) return;
    CompositionSegment gap;
    gap.source = range;
    gap.target = range;
    {
        std::lock_guard lock(owner->mutex_);
        // A start past the end of the track gives two empty stretches in a row: the filler up to
        // range.start, then this one.
        insertSegment(std::move(gap), range.start);
    }
    owner->edited();
}

// ---- the composition ----------------------------------------------------------------------

std::shared_ptr<Composition> Composition::composition() {
    auto c = std::make_shared<Composition>();
    // Publishes information without tracks, so the duration is zero before the first edit.
    c->edited();
    return c;
}

CompositionTrackPtr Composition::addMutableTrack(MediaType type, int preferredTrackID) {
    CompositionTrackPtr track;
    {
        std::lock_guard lock(mutex_);
        int id = preferredTrackID;
        auto taken = [&](int v) {
            return std::any_of(tracks_.begin(), tracks_.end(), [v](const auto& t) { return t->trackID() == v; });
        };
        // The lowest free number from 1 replaces an ID that is taken: with tracks 1 and 3, asking
        // for 3 gives 2. IDs stay unique because the lookups by ID stop at the first match.
        if (id <= 0 || taken(id)) {
            id = 1;
            while (taken(id)) ++id;
        }
        // Weak, because tracks_ owns the tracks and a strong pointer back would keep both alive
        // for ever. The composition itself must be owned by a shared_ptr for this.
        std::weak_ptr<Composition> weak = std::static_pointer_cast<Composition>(shared_from_this());
        track.reset(new CompositionTrack(weak, id, type));
        tracks_.push_back(track);
    }
    edited();
    return track;
}

std::vector<CompositionTrackPtr> Composition::compositionTracks() const {
    std::lock_guard lock(mutex_);
    return tracks_;
}

CompositionTrackPtr Composition::trackWithID(int trackID) const {
    std::lock_guard lock(mutex_);
    for (const auto& t : tracks_) {
        if (t->trackID() == trackID) return t;
    }
    return nullptr;
}

bool Composition::insertTimeRange(const TimeRange& range, const AssetPtr& asset, const MediaTime& at,
                                  MediaError* error) {
    if (!asset || (asset->status() != Status::Loaded && asset->load() != Status::Loaded)) {
        if (error) *error = asset ? asset->error() : MediaError::make(MediaErrorInvalidState, "no asset to insert");
        return false;
    }
    bool any = false;
    for (MediaType type : {MediaType::Video, MediaType::Audio}) {
        for (const auto& t : asset->tracksWithMediaType(type)) {
            CompositionTrackPtr target;
            for (const auto& c : compositionTracks()) {
                if (c->mediaType() == type) {
                    target = c;
                    break;
                }
            }
            // A track added here is found again by the next call, so pieces inserted one after
            // another share one video and one sound track.
            if (!target) target = addMutableTrack(type);
            if (!target->insertTimeRange(range, t, asset, at, error)) return false;
            any = true;
            break;  // the first track of each kind
        }
    }
    if (!any && error) *error = MediaError::make(MediaErrorNoSuchTrack, "the asset has neither video nor sound");
    return any;
}

std::vector<CompositionSegment> Composition::segmentsOfTrack(int trackID) const {
    // The lookup and the copy happen under one lock, so no edit falls between them. An unknown ID
    // gives an empty list.
    std::lock_guard lock(mutex_);
    for (const auto& t : tracks_) {
        if (t->trackID() == trackID) return t->segments_;
    }
    return {};
}

// Builds the whole description anew from tracks_. The end of a track is the end of its last
// segment, since segments are consecutive; a video track of 12 seconds beside 10 seconds of sound
// gives a duration of 12.
void Composition::edited() {
    auto info = std::make_shared<Info>();
    MediaTime longest = MediaTime::zero();
    {
        std::lock_guard lock(mutex_);
        int index = 0;
        for (const auto& t : tracks_) {
            AssetTrack a;
            a.trackID = t->trackID();
            a.streamIndex = index++;
            a.mediaType = t->mediaType();
            MediaTime end = t->segments_.empty() ? MediaTime::zero() : t->segments_.back().target.end();
            a.timeRange = {MediaTime::zero(), end};
            a.preferredTransform = t->transform_;
            for (const auto& s : t->segments_) {
                // The first segment with an asset describes the format of the whole track, so an
                // empty stretch at its start is skipped. A track of empty stretches alone keeps
                // the default values.
                if (s.isEmpty()) continue;
                a.codec = s.sourceTrack.codec;
                a.naturalSize = s.sourceTrack.naturalSize;
                a.nominalFrameRate = s.sourceTrack.nominalFrameRate;
                a.minFrameDuration = s.sourceTrack.minFrameDuration;
                a.sampleRate = s.sourceTrack.sampleRate;
                a.channelCount = s.sourceTrack.channelCount;
                a.estimatedDataRate = s.sourceTrack.estimatedDataRate;
                a.hasReorderedFrames = s.sourceTrack.hasReorderedFrames;
                break;
            }
            longest = maximum(longest, end);
            info->tracks.push_back(std::move(a));
        }
    }
    info->duration = longest;
    replaceInfo(std::move(info));
}

// If a track ID is listed twice, the first entry counts.
float AudioMix::volumeOfTrack(int trackID) const {
    for (const auto& p : inputParameters) {
        if (p.trackID == trackID) return p.volume;
    }
    return 1;
}

}  // namespace kit::media
