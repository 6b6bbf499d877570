#!/usr/bin/python3
"""Reads what a run of dravik-run leaves behind and prints a short account of it.

- the snapshots of --vtk-every: MODEL.pvd lists them with their times; each is read with VTK's
  own reader (Debian's python3-vtk9), which takes a .vtr or .vtu and the .pvtr or .pvtu of a run
  under mpirun;
- the totals MODEL_totals.csv and the probe series of --probe, MODEL_probes.csv, with pandas
  (python3-pandas).

usage: python3 docs/read_results.py FOLDER/MODEL.pvd

The CSV files are looked for beside MODEL.pvd, as the run writes them.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np
import pandas as pd
from vtkmodules.util.numpy_support import vtk_to_numpy
from vtkmodules.vtkIOXML import vtkXMLGenericDataObjectReader


def snapshots(pvd):
    """(time in s, file path) of every snapshot that the collection lists, in run order."""
    folder = os.path.dirname(pvd)
    return [(float(d.get("timestep")), os.path.join(folder, d.get("file")))
            for d in ElementTree.parse(pvd).getroot().iter("DataSet")]


def read_grid(path):
    """The grid of one snapshot file (.vtr, .vtu, .pvtr or .pvtu)."""
    reader = vtkXMLGenericDataObjectReader()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


def cell_arrays(grid):
    """Every cell array of a grid by its name ("Temperature [C]", "Velocity [m/s]", "CC 1", ...)
    as a numpy array, one row per cell, in the cell order of the model."""
    data = grid.GetCellData()
    return {data.GetArrayName(i): vtk_to_numpy(data.GetArray(i))
            for i in range(data.GetNumberOfArrays())}


def cell_index(grid, coords):
    """The index in the grid of the cell at these 0-based coordinates (a model of up to three
    dimensions). The cells follow the model's numbering, dimension 1 fastest; the cells of the
    first row and layer are those whose lower faces lie at 0 along dimensions 2 and 3."""
    def leading(dimensions):
        n = 0
        while n < grid.GetNumberOfCells():
            bounds = grid.GetCell(n).GetBounds()
            if any(bounds[2 * d] != 0 for d in dimensions):
                break
            n += 1
        return n
    along1 = leading([1, 2])
    along2 = leading([2]) // along1
    sizes = [along1, along2]
    index, stride = 0, 1
    for k, x in enumerate(coords):
        index += x * stride
        stride *= sizes[k] if k < 2 else 1
    return index


def probe_columns(probes):
    """The probes of a probe file by their label ("(6 1)"), from its temperature columns."""
    return [name[1:name.index(")") + 1] for name in probes.columns if name.startswith("T(")]


def main():
    pvd = sys.argv[1]
    base = pvd[:-len(".pvd")]

    # The snapshots, each read whole.
    listed = snapshots(pvd)
    print("snapshots:", len(listed))
    last = None
    for time, path in listed:
        cells = cell_arrays(read_grid(path))
        temperature = cells["Temperature [C]"]
        speed = np.sqrt((cells["Velocity [m/s]"].astype(float) ** 2).sum(axis=1))
        print("snapshot %g s %s: %d cells, temperature %.6g to %.6g C, largest speed %.6g m/s"
              % (time, os.path.basename(path), len(temperature), temperature.min(),
                 temperature.max(), speed.max()))
        last = (time, path, cells, speed)

    # The totals: one row per display refresh and one at the end.
    totals = pd.read_csv(base + "_totals.csv")
    print("totals: %d rows, iterations %d to %d"
          % (len(totals), totals["iteration"].iloc[0], totals["iteration"].iloc[-1]))
    mass = totals["mass [kg]"]
    print("gas mass %.6g kg at the start, %.6g kg at the end (%+.3g %%)"
          % (mass.iloc[0], mass.iloc[-1], 100 * (mass.iloc[-1] / mass.iloc[0] - 1)))
    if last is not None:
        print("largest speed %.6g m/s at the end, %.6g m/s in the last snapshot"
              % (totals["max speed [m/s]"].iloc[-1], last[3].max()))

    # The probes, each compared with its cell in the last snapshot.
    if last is not None and os.path.exists(base + "_probes.csv"):
        probes = pd.read_csv(base + "_probes.csv")
        grid = read_grid(last[1])
        end = probes[probes["time [s]"] == last[0]]
        for label in probe_columns(probes):
            coords = [int(x) for x in label.strip("()").split()]
            in_file = np.float32(end["T" + label + " [C]"].iloc[-1])
            in_snapshot = last[2]["Temperature [C]"][cell_index(grid, coords)]
            print("probe %s: temperature %.7g C at %g s, %.7g C in the snapshot: %s"
                  % (label, in_file, last[0], in_snapshot,
                     "the same" if in_file == in_snapshot else "DIFFERENT"))


if __name__ == "__main__":
    main()
