// Objects that send events, and an event handler that can be empty, saved, compared, replaced and
// put back: an object and one of its member functions taking the sender. This is how one part of
// the program takes over a handler of another and still calls the old one.
#pragma once

#include <memory>

// What every component of the window framework is: something that can be the sender of an
// event, and whose handlers can be bound to it.
class TObject {
public:
  virtual ~TObject() = default;
};

class TNotifyEvent {
public:
  TNotifyEvent() = default;

  template <class T>
  TNotifyEvent(T* object, void (T::*method)(TObject*))
      : binding_(std::make_shared<const Bound<T>>(object, method)) {}

  // Set when it names a function to call.
  bool IsSet() const { return binding_ != nullptr; }
  explicit operator bool() const { return IsSet(); }

  void operator()(TObject* sender) const {
    if (binding_) binding_->Call(sender);
  }

  // Equal when both are empty, or both name the same function of the same object.
  friend bool operator==(const TNotifyEvent& a, const TNotifyEvent& b) {
    if (!a.binding_ || !b.binding_) return a.binding_ == b.binding_;
    return a.binding_->Equals(*b.binding_);
  }

private:
  struct Binding {
    virtual ~Binding() = default;
    virtual void Call(TObject* sender) const = 0;
    virtual bool Equals(const Binding& other) const = 0;
  };

  template <class T>
  struct Bound final : Binding {
    Bound(T* o, void (T::*m)(TObject*)) : object(o), method(m) {}
    void Call(TObject* sender) const override { (object->*method)(sender); }
    bool Equals(const Binding& other) const override {
      const auto* same = dynamic_cast<const Bound*>(&other);
      return same != nullptr && same->object == object && same->method == method;
    }
    T* object;
    void (T::*method)(TObject*);
  };

  std::shared_ptr<const Binding> binding_;  // never changed once made, so copies share it
};
