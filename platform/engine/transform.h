#pragma once
// Placement of a scene object relative to its parent: position, rotation about the z
// axis and scale. Later work (physics, drawing) reads and writes it; the core only keeps
// it and composes it along the parent chain.

namespace platform::engine {

class GameObject;

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;

    friend bool operator==(const Vec3&, const Vec3&) = default;
};

class Transform {
  public:
    Vec3 localPosition;
    float localRotationDegrees = 0;  // about z, counter-clockwise
    Vec3 localScale{1, 1, 1};

    // Position in the scene: the local position carried through every parent's scale,
    // rotation and position.
    Vec3 position() const;
    // Moves the object so that position() becomes `world`.
    void setPosition(const Vec3& world);
    // Rotation in the scene, degrees.
    float rotationDegrees() const;

  private:
    friend class GameObject;
    explicit Transform(GameObject& owner) : owner_(&owner) {}
    GameObject* owner_;
};

}  // namespace platform::engine
