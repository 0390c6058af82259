#pragma once
// A template ("make one of these") from which scene objects are created during play:
// units, shells, effects. The builder fills a freshly created root object (components,
// children); templates read from data use a builder made from the data.

#include <functional>
#include <string>

namespace platform::engine {

class GameObject;

class ObjectTemplate {
  public:
    using Builder = std::function<void(GameObject&)>;

    ObjectTemplate() = default;
    ObjectTemplate(std::string name, Builder build)
        : name_(std::move(name)), build_(std::move(build)) {}

    const std::string& name() const { return name_; }
    bool empty() const { return !build_; }
    void build(GameObject& object) const {
        if (build_) {
            build_(object);
        }
    }

  private:
    std::string name_;
    Builder build_;
};

}  // namespace platform::engine
