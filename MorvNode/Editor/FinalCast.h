#pragma once

#include <type_traits>
#include <typeinfo>

// The object as the final class `Final` when that is its type, else nullptr: what dynamic_cast
// answers for a final class, by one comparison of type identities instead of a search of the
// class hierarchy. The editor asks it of every box and wire of a graph of thousands per pass.
template <typename Final, typename Base>
Final* finalCast(Base* object)
{
  static_assert(std::is_final_v<std::remove_const_t<Final>>, "only a final class has no further derived types");
  static_assert(std::is_polymorphic_v<std::remove_const_t<Base>>, "the type identity is read from the object");
  return object != nullptr && typeid(*object) == typeid(Final) ? static_cast<Final*>(object) : nullptr;
}
