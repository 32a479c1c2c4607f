program Demo;
{ A small scenario: great-circle distances between a few cities. }

const
  EarthRadius = 6371.0;

var
  Names: array[0..3] of string;
  Lats, Lons: array[0..3] of Double;
  i, j: Integer;

function Radians(d: Double): Double;
begin
  Result := d * pi / 180;
end;

function Distance(lat1, lon1, lat2, lon2: Double): Double;
var
  s, t, a, c, d: Double;
begin
  s := Sin(Radians(lat2 - lat1) / 2);
  t := Sin(Radians(lon2 - lon1) / 2);
  a := s * s + Cos(Radians(lat1)) * Cos(Radians(lat2)) * t * t;
  c := Sqrt(a);
  d := Sqrt(1 - a);
  Result := 2 * EarthRadius * ArcTan(c / d);
end;

begin
  Names[0] := 'Lisbon';  Lats[0] := 38.72;  Lons[0] := -9.14;
  Names[1] := 'Oslo';    Lats[1] := 59.91;  Lons[1] := 10.75;
  Names[2] := 'Cairo';   Lats[2] := 30.04;  Lons[2] := 31.24;
  Names[3] := 'Tokyo';   Lats[3] := 35.68;  Lons[3] := 139.69;
  for i := 0 to 3 do
    for j := i + 1 to 3 do
    begin
      Print(Names[i] + ' - ' + Names[j] + ': ');
      Print(Round(Distance(Lats[i], Lons[i], Lats[j], Lons[j])));
      PrintLn(' km');
    end;
end.
