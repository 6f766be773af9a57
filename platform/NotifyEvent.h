// An event handler that can be empty, saved, compared, replaced and put back: an object and one
// of its member functions taking the sender. This is how one part of the program takes over a
// handler of another and still calls the old one.
#pragma once

#include <QObject>

#include <array>
#include <cstring>

using TObject = QObject;

class TNotifyEvent {
public:
  TNotifyEvent() = default;

  template <class T>
  TNotifyEvent(T* object, void (T::*method)(TObject*)) : object_(object), invoke_(&Invoke<T>) {
    static_assert(sizeof method <= sizeof(MethodBytes), "member pointer does not fit");
    std::memcpy(method_.data(), &method, sizeof method);
  }

  // Set when it names a function to call.
  bool IsSet() const { return invoke_ != nullptr; }
  explicit operator bool() const { return IsSet(); }

  void operator()(TObject* sender) const {
    if (invoke_ != nullptr) invoke_(object_, method_.data(), sender);
  }

  friend bool operator==(const TNotifyEvent& a, const TNotifyEvent& b) {
    return a.object_ == b.object_ && a.invoke_ == b.invoke_ && a.method_ == b.method_;
  }

private:
  using MethodBytes = std::array<unsigned char, 2 * sizeof(void*)>;
  using Invoker = void (*)(void* object, const unsigned char* method, TObject* sender);

  template <class T>
  static void Invoke(void* object, const unsigned char* bytes, TObject* sender) {
    void (T::*method)(TObject*);
    std::memcpy(&method, bytes, sizeof method);
    (static_cast<T*>(object)->*method)(sender);
  }

  void* object_ = nullptr;
  Invoker invoke_ = nullptr;
  MethodBytes method_{};
};
