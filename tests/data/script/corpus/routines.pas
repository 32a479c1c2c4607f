{ recursion, nested routines, var parameters, defaults, forward declarations }
var g, x, y;

function Fact(n: Integer): Integer;
begin
  if n <= 1 then
    Result := 1
  else
    Result := n * Fact(n - 1);
end;

function Fib(n): Integer;
begin
  if n < 2 then
    Result := n
  else
    Result := Fib(n - 1) + Fib(n - 2);
end;

procedure Swap(var a, b);
var t;
begin
  t := a;
  a := b;
  b := t;
end;

function Outer(v): Integer;
var base;

  function Inner(w): Integer;
  begin
    Result := w * 10;
  end;

begin
  base := 1;
  Result := Inner(v) + base;
end;

function AddDef(a: Integer; b: Integer = 5): Integer;
begin
  Result := a + b;
end;

function Later(n): Integer; forward;

procedure Count(var c);
begin
  c := c + Later(1);
end;

function Later(n): Integer;
begin
  Result := n * 100;
end;

procedure Touch;
begin
  g := g + 1;
end;

begin
  PrintLn(Fact(10));
  PrintLn(Fib(20));
  x := 'left'; y := 'right';
  Swap(x, y);
  PrintLn(x + ' ' + y);
  PrintLn(Outer(4));
  PrintLn(AddDef(1));
  PrintLn(AddDef(1, 2));
  g := 0;
  Count(g);
  PrintLn(g);
  Touch;
  Touch();
  PrintLn(g);
end.
