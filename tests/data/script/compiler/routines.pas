var g;
function Add(a; b: Integer = 2): Integer;
begin
  Result := a + b;
end;
procedure Swap(var a, b);
var t;
begin
  t := a;
  a := b;
  b := t;
end;
function F: Integer; forward;
procedure UseF;
begin
  g := F;
end;
function F: Integer;
begin
  Result := 42;
end;
begin
  g := Add(1);
  g := Add(1, 3);
  Swap(g, g);
  UseF;
end.
