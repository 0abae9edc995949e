#pragma once

// Owners of the references we hold to GLib, GTK, WebKit and cairo objects, as std::unique_ptr
// owns memory: each reference has one owner, which gives it back when it goes. A reference
// handed over to GTK or WebKit (a floating widget packed into a container, headers given to a
// response) is not held here.

#include <glib-object.h>

#include <memory>

namespace varno::platform {

// The deleter that gives a reference back with `release` (g_object_unref, g_bytes_unref, …).
template <auto release>
struct Release {
    template <typename T>
    void operator()(T* handle) const { release(handle); }
};

// One reference to a C library's object whose references are given back with `release`.
template <typename T, auto release>
using Owned = std::unique_ptr<T, Release<release>>;

// One full reference to a GObject.
template <typename T>
using GObjectPtr = Owned<T, g_object_unref>;

// A reference of our own to an object that someone else holds.
template <typename T>
GObjectPtr<T> ref_gobject(T* object)
{
    return GObjectPtr<T>(g_object_ref(object));
}

// Takes the floating reference of a new widget (one more reference when it is not floating).
template <typename T>
GObjectPtr<T> sink_gobject(T* object)
{
    return GObjectPtr<T>(g_object_ref_sink(object));
}

}
