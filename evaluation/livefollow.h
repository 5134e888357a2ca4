#pragma once
// Following a running test in the evaluation window, without the window: which recording is
// the live one, whether the window follows it, and what a piece of news from the recorder
// asks of the chart. No widgets here.
#include <QString>

class TLiveFollow {
public:
    // What the chart does next.
    enum class TStep {
        Nothing,   // the news is not for the chart, or the chart already has that row
        ReadFile,  // read the live file whole (a new test, missed rows, a file not read yet)
        AppendRow, // add the row that came with the news
    };

    // The recorder's news, in the order it gives them.
    TStep RecordingStarted(const QString& file);
    // `shownFile` and `shownRows`: the file the chart shows and how many rows it has.
    TStep RowRecorded(const QString& file, qsizetype index, const QString& shownFile, qsizetype shownRows) const;
    // True when `file` is the live recording (it has ended now).
    bool RecordingFinished(const QString& file);

    // The user's wish to follow: false, and not following, when nothing was recorded yet;
    // otherwise the chart reads the live file whole.
    bool Start();
    // Another file loaded, or the user's wish.
    void Stop() { FFollowing = false; }

    bool Following() const { return FFollowing; }
    // The recorder writes File() now.
    bool Running() const { return FRunning; }
    // The running or last recording; empty before the first.
    const QString& File() const { return FFile; }

private:
    QString FFile;
    bool FRunning = false;
    bool FFollowing = false;
};
