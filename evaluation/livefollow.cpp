#include "evaluation/livefollow.h"

TLiveFollow::TStep TLiveFollow::RecordingStarted(const QString& file)
{
    FFile = file;
    FRunning = true;
    // A new test while following: its file from the start.
    return FFollowing ? TStep::ReadFile : TStep::Nothing;
}

TLiveFollow::TStep TLiveFollow::RowRecorded(const QString& file, qsizetype index, const QString& shownFile,
                                            qsizetype shownRows) const
{
    if (!FFollowing || file != FFile)
        return TStep::Nothing;
    if (shownFile != FFile)
        return TStep::ReadFile; // it could not be read before: try again
    if (index == shownRows)
        return TStep::AppendRow;
    // Rows were missed, or the file was started anew.
    if (index > shownRows || index == 0)
        return TStep::ReadFile;
    return TStep::Nothing; // a smaller index: the row came with the file already
}

bool TLiveFollow::RecordingFinished(const QString& file)
{
    if (file != FFile)
        return false;
    FRunning = false;
    return true;
}

bool TLiveFollow::Start()
{
    FFollowing = !FFile.isEmpty();
    return FFollowing;
}
