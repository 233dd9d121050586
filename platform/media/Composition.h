#pragma once
// A composition: an asset made of pieces of other assets, laid end to end in tracks of
// its own (an edit list), with nothing written to disk. Each composition track holds
// segments, each a time range of a track of some asset placed at a time of the
// composition, or an empty stretch. A reader, an export or a pass-through export reads a
// composition as it reads a file: pictures and sound come from the segments in turn,
// their times moved to the composition's timeline; an empty stretch gives no picture
// and silence. A video track shows all its pictures through its one transform, as it
// shows its first piece: pictures of a later piece recorded in another orientation or
// size are redrawn into the first piece's frame, upright and fitted whole, when they are
// read as pictures; a copy of stored packets (PassThroughExport) refuses such a track.
//
// An audio mix gives each sound track of an asset (a composition's or a file's) its
// volume for the mix of an export.
//
// A composition is edited on one thread; readers take a snapshot of its segments when
// they start.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/Asset.h"

namespace kit::media {

class Composition;

struct CompositionSegment {
    AssetPtr asset;  // null for an empty stretch
    AssetTrack sourceTrack;
    TimeRange source;  // in the source track's time
    TimeRange target;  // in the composition; as long as the source range

    bool isEmpty() const { return !asset; }
};

class CompositionTrack {
public:
    int trackID() const { return trackID_; }
    MediaType mediaType() const { return mediaType_; }
    std::vector<CompositionSegment> segments() const;
    // From zero to the end of the last segment.
    TimeRange timeRange() const;

    // How the track's pictures are shown (written with the export's pictures).
    AffineTransform preferredTransform() const;
    void setPreferredTransform(const AffineTransform& transform);

    // Places `range` of `track` (a track of `asset`, of this track's kind) at `at`:
    // segments from `at` on move later by its length; a gap before `at` becomes an
    // empty stretch. A range reaching past the end of the source track is cut there.
    // False (nothing changes) for a range of no length, outside the track, of another
    // kind of track, or of an asset that does not load.
    bool insertTimeRange(const TimeRange& range, const AssetTrack& track, const AssetPtr& asset, const MediaTime& at,
                         MediaError* error = nullptr);
    // An empty stretch at range.start for range.duration; later segments move on.
    void insertEmptyTimeRange(const TimeRange& range);

private:
    friend class Composition;
    CompositionTrack(std::weak_ptr<Composition> owner, int trackID, MediaType type)
        : owner_(std::move(owner)), trackID_(trackID), mediaType_(type) {}
    void insertSegment(CompositionSegment segment, const MediaTime& at);

    std::weak_ptr<Composition> owner_;
    int trackID_;
    MediaType mediaType_;
    std::vector<CompositionSegment> segments_;  // consecutive from time zero
    AffineTransform transform_;
};

using CompositionTrackPtr = std::shared_ptr<CompositionTrack>;

class Composition : public Asset {
public:
    std::string className() const override { return "Composition"; }

    // An empty composition: no track, duration zero, loaded.
    static std::shared_ptr<Composition> composition();
    // The composition behind an asset, or null for a file.
    static const Composition* of(const Asset& asset) { return dynamic_cast<const Composition*>(&asset); }

    // A new empty track; `preferredTrackID` 0 takes the next free number.
    CompositionTrackPtr addMutableTrack(MediaType type, int preferredTrackID = 0);
    std::vector<CompositionTrackPtr> compositionTracks() const;
    CompositionTrackPtr trackWithID(int trackID) const;
    // Every video and sound track of `asset` in `range`, placed at `at` into the first
    // composition track of its kind (added when there is none).
    bool insertTimeRange(const TimeRange& range, const AssetPtr& asset, const MediaTime& at,
                         MediaError* error = nullptr);

    // The segments of a track as they stand (what readers read).
    std::vector<CompositionSegment> segmentsOfTrack(int trackID) const;

private:
    friend class CompositionTrack;
    // Publishes the tracks and the duration as the asset's information.
    void edited();

    mutable std::recursive_mutex mutex_;
    std::vector<CompositionTrackPtr> tracks_;
};

using CompositionPtr = std::shared_ptr<Composition>;

struct AudioMixInputParameters {
    int trackID = 0;
    float volume = 1;
};

// Volumes of sound tracks for a mix; a track it does not name plays at 1.
struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters;

    float volumeOfTrack(int trackID) const;
};

}  // namespace kit::media
