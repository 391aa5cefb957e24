#pragma once
// How IOrvWmi crosses the bus: the D-Bus interface "org.orvkeycenter.OrvWmi"
//   Int15(u ax, u bx, u cx, u dx) -> (i status, u ax, u bx, u cx, u dx, u cflag)
//   NewInt15(u ax, u bx, u cx, u dx, u si, u di)
//       -> (i status, u ax, u bx, u cx, u dx, u si, u di, u cflag)
// The returned registers are the object's outputs (unchanged inputs when the
// status is S_FALSE or a failure stopped the call early).
namespace orv {

// Makes IOrvWmi available to DbusComRuntime, for clients and servers.
void RegisterOrvWmiMarshaler();

}  // namespace orv
