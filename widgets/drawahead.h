#pragma once
// Pictures drawn ahead, while the window is being built and shown, on one thread of their own
// and in the order asked for: the window's first paint then only copies them. One thread, not
// one each: more would contend with the window's own start (for the memory map) and cost it
// more than they take off. Only pictures without text: a font loaded on another thread meanwhile
// holds up the window's own fonts (the segment displays' first frames, tried so, made the
// start slower).
#include <QImage>
#include <functional>
#include <future>

// `draw` must touch nothing that the window's thread changes meanwhile.
std::shared_future<QImage> DrawAhead(std::function<QImage()> draw);
