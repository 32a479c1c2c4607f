{ late-bound calls on a host object (the named item Shape) and registered names }
var v, c;
begin
  PrintLn(Shape.Add(2, 3));
  Shape.Color := 7;
  PrintLn(Shape.Color);
  v := 21;
  Shape.Twice(v);
  PrintLn(v);
  PrintLn(Shape.Items[1]);
  PrintLn(Shape.Items[2]);
  Shape.Items[2] := 99;
  PrintLn(Shape.Items[2]);
  PrintLn(Scale(4));
  PrintLn(Scale(4, 3));
  PrintLn(shMax);
  PrintLn(CounterVar);
  PrintLn(Shape.Describe);
  with Shape do
  begin
    Color := 12;
    PrintLn(Add(Color, 1));
  end;
  PrintLn(Shape.Color);
  c := CreateObject(TCircle, nil);
  PrintLn(c.Describe);
  PrintLn(c.Size);
  try
    Shape.Fail;
    PrintLn('not here');
  except
    PrintLn('failed');
  end;
end.
