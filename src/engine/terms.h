// The physical terms of the rates of a cell, in the order of the balance: per face the mass flow
// and what it convects, the pressure force, conduction and viscous exchange; per cell the drag,
// gravity, the fixed-mass compensation and the conversion of species 1 into species 0.
//
// Every term is evaluated in double from single-precision values, exactly as written here (the
// order of the operations is part of the result); the caller adds it to its single-precision sum
// and rounds once. The functions are templates on the lane type D: a double, or a vector of
// doubles with one lane per cell.
//
// This header has no includes of its own and must be included inside a namespace of internal
// linkage of each vector width's build (see sweep_kernels.cpp): code compiled for a wide vector
// unit may not be shared with the code of another width.
#pragma once

// Mass flow into a cell through a face with coefficient invDx that carries momentum mom: the
// face's momentum flows from its lower cell to its upper one, so it enters through a lower face
// and leaves through an upper one.
template <class D>
inline D MassFlow(bool lowerFace, D invDx, D mom) {
  return (lowerFace ? invDx : -invDx) * mom;
}

// What the flow carries of a per-unit-mass quantity of its donor (a mass fraction or a
// velocity).
template <class D>
inline D Convected(D flow, D donorValue) {
  return flow * donorValue;
}

// The heat the flow carries: the donor's heat capacity times its temperature.
template <class D>
inline D ConvectedHeat(D flow, D donorCp, D donorTt) {
  return flow * donorCp * donorTt;
}

// The pressure force on the upper face of a cell along the face's own direction.
template <class D>
inline D PressureForce(D pp, D neighbourPp, D faceA) {
  return (pp - neighbourPp) * faceA;
}

// Conduction from the neighbour.
template <class D>
inline D Conduction(D neighbourTt, D tt, D condK) {
  return (neighbourTt - tt) * condK;
}

// Viscous exchange of momentum with the neighbour's face of the same direction.
template <class D>
inline D ViscousExchange(D neighbourVel, D vel, D viscK) {
  return (neighbourVel - vel) * viscK;
}

// The drag of the cell on its face momentum.
template <class D>
inline D Drag(D vel, D rr) {
  return -(vel * rr);
}

// Gravity on the cell's mass along one direction.
template <class D>
inline D Gravity(D grav, D mass) {
  return grav * mass;
}

// Fixed mass: x is minus the net mass the cell gained in this stage; it is sent back out with
// the cell's own composition, heat per unit mass and velocity.
template <class D>
inline D LessGained(D x, D speciesRate) {
  return x - speciesRate;
}
template <class D>
inline D CompensatedHeat(D x, D tt, D cp) {
  return x * tt * cp;
}
template <class D>
inline D Compensated(D x, D value) {
  return x * value;
}

// Conversion of species 1 into species 0 towards the equilibrium fraction Q, at a rate that
// equals 1 / GP(15) at 973 K and is cut at 0.5 / DT so one step never overshoots: the mass of
// species 1 that turns into species 0, from the temperature t, the fraction cc1 of species 1 and
// the cell's mass.
inline double ConvertedMass(double t, double cc1, double mass, double gp11, double gp12,
                            double gp13, double gp14, double gp15, double dt) {
  const double k = gp11 * __builtin_exp(gp12 / t);
  const double q = (k * gp13) / (k + 1.0);
  double r = (__builtin_exp(-gp14 / t) * (1.0 / gp15)) / __builtin_exp(-gp14 / 973.0);
  const double cut = 0.5 / dt;
  if (r > cut) r = cut;
  return ((cc1 - q) * mass) * r;
}
// The heat the conversion releases.
inline double ConversionHeat(double converted) {
  return -(converted * 208.0 * 1000.0 * 1000.0 / 16.0);
}
