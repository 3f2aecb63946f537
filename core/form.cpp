/*
 * Implements the setters of the form model. Each setter stores the new value and, while a view is
 * attached, tells that view which property changed; with no view the change is only stored.
 * Control and timer constructors add their own pointers to their form's lists, so the lists keep
 * creation order.
 */
#include "core/form.h"

#include <cstring>

namespace quarvel {

// The fields are copied from spec_, not spec, because spec has already been moved from; this works
// because spec_ is declared before them.
Control::Control(Form& form, ControlSpec spec)
    : Placed(spec.rect),
      form_(form),
      spec_(std::move(spec)),
      text_(spec_.text),
      textColour_(spec_.textColour),
      backColour_(spec_.backColour),
      visible_(spec_.visible) {
  form_.controls_.push_back(this);
}

void Control::Changed(Property what) {
  if (form_.view_) form_.view_->ControlChanged(*this, what);
}

// Unlike the colour and flag setters, this one notifies even when the text is unchanged. For an
// HTML view the text is its address, so the view is told Address.
void Control::SetText(const Text& text) {
  text_ = text;
  Changed(spec_.kind == ControlKind::HtmlView ? Property::Address : Property::Caption);
}

void Control::SetTextColour(Rgb c) {
  if (c == textColour_) return;
  textColour_ = c;
  Changed(Property::TextColour);
}

void Control::SetBackColour(Rgb c) {
  if (c == backColour_) return;
  backColour_ = c;
  Changed(Property::BackColour);
}

void Control::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed(Property::Visible);
}

void Control::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  Changed(Property::Enabled);
}

void Control::SetTicked(bool t) {
  if (t == ticked_) return;
  ticked_ = t;
  Changed(Property::Ticked);
}

// Clearing the list also drops the selection, so selection() never points past the end.
void Control::ClearItems() {
  items_.clear();
  selection_ = -1;
  Changed(Property::Items);
}

void Control::AddItem(const Text& item) {
  items_.push_back(item);
  Changed(Property::Items);
}

// An index out of range (5 with three items, or -2) is stored as -1, and onSelect still runs.
void Control::RaiseSelect(int index) {
  selection_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
  if (onSelect) onSelect();
}

Timer::Timer(Form& form, const char* name) : form_(form), name_(name) {
  form_.timers_.push_back(this);
}

// Zero or a negative period is stored as 0, which stops the timer. The view is told even when the
// period is unchanged, so setting the same period restarts it.
void Timer::SetPeriod(int ms) {
  period_ = ms > 0 ? ms : 0;
  if (form_.view_) form_.view_->TimerChanged(*this);
}

Form::Form(WindowSpec spec) : Placed(spec.rect), spec_(std::move(spec)), caption_(spec_.caption) {}

void Form::Changed(WindowProperty what) {
  if (view_) view_->WindowChanged(what);
}

void Form::SetCaption(const Text& caption) {
  caption_ = caption;
  Changed(WindowProperty::Caption);
}

void Form::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed(WindowProperty::Visible);
}

// Only a switch-off while already off is dropped; switching on always reaches the view.
void Form::SetAlwaysOnTop(bool on) {
  if (!on && !alwaysOnTop_) return;
  alwaysOnTop_ = on;
  Changed(WindowProperty::AlwaysOnTop);
}

void Form::SetMinimised(bool m) {
  if (m == minimised_) return;
  minimised_ = m;
  Changed(WindowProperty::Minimised);
}

}  // namespace quarvel
