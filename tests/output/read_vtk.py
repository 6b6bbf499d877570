"""Reads a VTK collection (.pvd) and its grids (rectilinear .vtr, unstructured .vtu, or the
parallel .pvtr and .pvtu read with all their pieces merged into one grid) with VTK's own XML
parser and readers, and prints what the tests compare:

    dataset TIME PART FILE            one line per DataSet of the collection
    grid FILE CELLS TYPE POINTS       per grid file: its cell count, the type of cell 0 and its
                                      point count
    bounds FILE CELL XMIN XMAX YMIN YMAX ZMIN ZMAX
    value FILE ARRAY CELL V...        the tuple of every cell array at CELL

usage: read_vtk.py COLLECTION.pvd CELL...
"""
import os
import sys

from vtkmodules.vtkIOXML import vtkXMLGenericDataObjectReader
from vtkmodules.vtkIOXMLParser import vtkXMLDataParser


def main():
    collection = sys.argv[1]
    cells = [int(c) for c in sys.argv[2:]]
    parser = vtkXMLDataParser()
    parser.SetFileName(collection)
    if not parser.Parse():
        sys.exit("cannot parse " + collection)
    root = parser.GetRootElement()
    assert root.GetAttribute("type") == "Collection"
    sets = root.FindNestedElementWithName("Collection")
    files = []
    for i in range(sets.GetNumberOfNestedElements()):
        e = sets.GetNestedElement(i)
        print("dataset", e.GetAttribute("timestep"), e.GetAttribute("part"), e.GetAttribute("file"))
        if e.GetAttribute("file") not in files:
            files.append(e.GetAttribute("file"))
    for name in files:
        reader = vtkXMLGenericDataObjectReader()
        reader.SetFileName(os.path.join(os.path.dirname(collection), name))
        reader.Update()
        grid = reader.GetOutput()
        print("grid", name, grid.GetNumberOfCells(), grid.GetCellType(0), grid.GetNumberOfPoints())
        data = grid.GetCellData()
        for c in cells:
            if c >= grid.GetNumberOfCells():
                continue
            print("bounds", name, c, *[repr(b) for b in grid.GetCell(c).GetBounds()])
            for a in range(data.GetNumberOfArrays()):
                array = data.GetArray(a)
                print("value", name, array.GetName().replace(" ", "_"), c,
                      *[repr(v) for v in array.GetTuple(c)])


main()
